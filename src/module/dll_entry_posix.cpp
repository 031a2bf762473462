// A shared object needs no entry point: loading it runs no code of the
// module's own, as on Windows, where DllMain only reports success.
