// What the window and the command line say when a database does not open,
// in UTF-8 (the window shows them through QString::fromStdString).
#pragma once

#include <string>

// Why Open refused path: result is a CaseDB::OpenResult. err is the system
// error behind it (CaseDB::OpenErrno); when nonzero and the file was there
// and of this system's kind, it names the cause instead. The window passes 0.
std::string OpenFailureMessage(int result, const std::string& path, int err = 0);
// Login refused the password of the database at path.
std::string WrongPasswordMessage(const std::string& path);
