// What the fuzz targets and their regression test do with one input.
#pragma once

#include <string_view>

namespace proclog {

// Reads the input as a transcript, checks it, grades it and renders every
// report and output of it.
void checkFuzzInput(std::string_view input);

// Reads the input as a class: lines before the first NUL are a listing of
// a class folder ("D name<TAB>file<TAB>file..." for a folder, "F name" for a
// file); the parts after it, split at further NULs, are transcripts of that
// many students, compared across the class and rendered.
void checkClassFuzzInput(std::string_view input);

} // namespace proclog
