/*
 * Gives the words for each layout; a value outside the enum yields an empty string, never null.
 */
#include "row/class_layout.h"

namespace proclog {

const char* layoutName(ClassLayout layout) {
    switch (layout) {
    case ClassLayout::FolderPerStudent:
        return "folder per student";
    case ClassLayout::LmsFolders:
        return "LMS folders";
    case ClassLayout::FlatFiles:
        return "flat files";
    }
    return "";
}

} // namespace proclog
