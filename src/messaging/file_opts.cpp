#include "messaging/file_opts.h"

CFileOpts::CFileOpts() = default;

CFileOpts::~CFileOpts() = default;
