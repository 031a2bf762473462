// Private to ModuleCommon: the path fence (oru::CPathFence) for the files
// SQLite opens itself, the database and its journals.
#pragma once

namespace sqlite_impl {

// Makes the fenced file layer SQLite's default, once per process, when the
// fence is compiled in; it passes everything on unchanged while the fence
// is not confined. Called before a database is opened.
void FenceDatabaseFiles();

}  // namespace sqlite_impl
