// Folder chains: a folder handle from OpenDirectory keeps every folder
// above it open without delete sharing, so that no folder of its path can
// be renamed or replaced while it is held. CFsHandle carries one native
// handle; the rest of its chain is kept here, keyed by that handle (unique
// while it is open), and closed by CFsHandle::reset.
#pragma once

#include "platform/windows_api.h"

#include <cstdint>
#include <vector>

namespace oru::winfs {

// Keeps `chain` open for as long as the folder handle `last` is.
void PinChain(HANDLE last, std::vector<HANDLE> chain);
// Closes the chain kept for `last`, if any.
void ReleaseChain(std::intptr_t last);

// Closes the handles of a walk that did not finish.
struct Chain {
  std::vector<HANDLE> handles;
  Chain() = default;
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain() {
    const DWORD saved = GetLastError();
    for (HANDLE h : handles) CloseHandle(h);
    SetLastError(saved);
  }
  std::vector<HANDLE> Take() {
    std::vector<HANDLE> out;
    out.swap(handles);
    return out;
  }
};

}  // namespace oru::winfs
