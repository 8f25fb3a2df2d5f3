// The drive table of the mtools configuration, the files in which Linux users
// map DOS drive letters to disk images and devices:
//
//     drive a: file="/home/me/floppy.img"
//     drive c: file="/dev/sdb" partition=1
//     drive d: file=/srv/disk.img offset=0x7E00   # comments start with #
//
// A definition starts with the keyword drive and a letter with its colon
// (either in any case) and takes the variables that follow it, on that line
// or the next ones, up to the next drive. Values may be quoted ("..." or
// '...'). Only file, offset and partition are used; other variables and flags
// (exclusive, mformat_only, cylinders=80, ...) are ignored, as are variables
// outside a definition.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct MtoolsDrive {
    bool Defined = false;
    // False when the definition cannot be used safely: no file, an offset or
    // partition that is not a number, a partition outside 1-4. Such a drive
    // does not exist, so that no sector is read or written at a place the
    // user did not mean.
    bool Usable = false;
    std::string File;
    uint64_t Offset = 0; // bytes to skip before sector 0
    int Partition = 0;   // MBR primary partition 1-4, 0 for none
};

// Letters A-Z, index 0 = A:.
using MtoolsTable = std::array<MtoolsDrive, 26>;

// Reads one configuration text into the table: each letter it defines
// replaces what the table held for it, so reading the files in order gives a
// later definition the last word. Pure: no file is touched.
void ParseMtoolsConfig(const std::string& text, MtoolsTable& table);

// A number of the configuration: decimal, or hexadecimal after 0x. False for
// anything else, or a value beyond 64 bits.
bool ParseMtoolsNumber(const std::string& text, uint64_t& value);
