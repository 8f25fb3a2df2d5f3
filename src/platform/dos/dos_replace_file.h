// Replacing a record of a file that may be running as a program: the
// program's own file, whose settings record the customisation rewrites.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The file can be read and the directory that holds it written, so that it
// can be replaced by DosReplaceFileRecord.
bool DosCanReplaceFile(const std::string& path);

// Replaces size bytes at offset of the named file. A complete copy of the
// file with those bytes replaced is written into the same directory, made
// to reach the disk, given the file's permissions and renamed over it; the
// file is never rewritten in place (a running program's file cannot be),
// and a failure at any step leaves it exactly as it was. A symbolic link
// is followed, so the file it names is replaced. The bytes must lie inside
// the file. Result: a DOS result code (0 when done).
int DosReplaceFileRecord(const std::string& path, uint64_t offset, const uint8_t* record,
                         size_t size);
