# SORVANE_HARDEN: the hardening a program run as root (or SYSTEM) among
# folders an attacker can write should have. On for the release presets.
option(SORVANE_HARDEN "Build with hardening flags (fortify, stack protector, PIE, full RELRO; ASLR and DEP on Windows)" OFF)

if(SORVANE_HARDEN)
  if(WIN32)
    add_link_options(-Wl,--dynamicbase -Wl,--nxcompat)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      # A 64-bit address space for the randomisation; PE32 has no such flag.
      add_link_options(-Wl,--high-entropy-va)
    endif()
  else()
    # The switches are recorded in each binary, so that the package check
    # can see the stack protector in every object that went into it.
    add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong -frecord-gcc-switches)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported()
    add_link_options(-Wl,-z,relro,-z,now)
  endif()
endif()
