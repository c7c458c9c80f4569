#pragma once
// The program's own plug-in modules (the video module, the gamepad module): loaded from the
// one path fixed when the program was built, and called into only once the module has said
// that it is of this very build. A module is code run with the operator's rights, and one
// of another version may not share this program's idea of the classes it hands over.

#include "process/module_export.h"

#include <QFunctionPointer>

#include <string>

// What a module must name and be.
struct ModuleCheck {
    const char *what;              // "video module": for the messages
    const char *version_function;  // exported by the module: const char *name()
    const char *version;           // what that function must return
    const char *factory;           // the entry point looked up once the version matches
};

// The module at `path` (a relative path counts from the program's folder), never unloaded:
// its factory, or null with `why` saying what is wrong. Each call loads the library anew.
QFunctionPointer load_checked_module(const std::string &path, const ModuleCheck &check, std::string *why);
