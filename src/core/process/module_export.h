#pragma once
// Marks the entry points of the program's plug-in modules, which are otherwise built with
// every symbol hidden. Plain C++: the modules link no Qt.

#if defined(_WIN32)
#define VELMORA_MODULE_EXPORT __declspec(dllexport)
#else
#define VELMORA_MODULE_EXPORT __attribute__((visibility("default")))
#endif
