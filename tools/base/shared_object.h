// A library someone else built, told by its bytes.
#pragma once

#include <string>

namespace proclog {

// Whether `content` is an ELF shared object for x86-64 (type ET_DYN, no
// program interpreter): checked by its bytes, never by loading it.
bool isSharedObject(const std::string& content, std::string& why);

} // namespace proclog
