// A build slot's source tree is a tree of hard links to the base's. Before
// each build it is brought back to the base by comparing it with the base's
// own listing (paths, kinds and inodes), never by what an earlier build says
// it changed, so that a build that stopped halfway leaves nothing for the
// next one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace proclog {

// Every path below TREE (not followed into links) with its kind: "PATH\td"
// for a folder, "PATH\tf INODE" for anything else; sorted bytewise, one a
// line. Equal listings mean the same files, not merely equal contents.
// Nothing when the tree cannot be read whole.
std::optional<std::string> treeListing(const std::filesystem::path& tree);

struct SlotReset {
    std::vector<std::string> removed; // what the slot holds and the base does not
    std::vector<std::string> added;   // its lines of what the slot lacks, parents first
};

// What to remove from and link back into a slot whose listing is
// `slotListing` to make it the base's `baseListing`. A path whose inode
// differs is both: its copy goes and the base's link comes back.
SlotReset slotReset(const std::string& baseListing, const std::string& slotListing);

// Brings SLOT_SRC back to BASE_SRC by the base's listing; false with
// `error` when the file system refused.
bool resetSlot(const std::filesystem::path& baseSrc, const std::string& baseListing,
               const std::filesystem::path& slotSrc, std::string& error);

// Makes SLOT (SLOT/src, SLOT/ready) the base BASE's (BASE/src, BASE/listing,
// BASE/ready): a slot last brought to another base, or to none, is emptied
// and linked afresh, any other brought back by the listing. False with
// `error` when a file could not be read or the file system refused.
bool refreshSlot(const std::filesystem::path& base, const std::filesystem::path& slot,
                 std::string& error);

} // namespace proclog
