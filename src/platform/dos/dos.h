// The DOS room of the platform: the services of the system the program is
// written against, files, drives, the printer and the process.
//
// The DOS services that the program is written against, provided on Linux:
// files with DOS result codes, directories, drive letters with absolute
// sector access, the printer LPT1, the program's own path, the version, the
// standard handles and the program's end.
//
// They model the one system the program runs on: each service keeps its
// state in one record of its own file, held once for the whole process, as
// DOS keeps one table of open files, one of drives and one printer port.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// DOS result codes, from errno.
enum : int {
    DosOk = 0,
    DosFileNotFound = 2,
    DosPathNotFound = 3,
    DosTooManyOpenFiles = 4,
    DosAccessDenied = 5,
    DosGeneralFailure = 31,
};

// The longest path the system takes, in bytes (without its closing NUL): a
// field that holds a path keeps this much.
inline constexpr size_t DosPathLimit = PATH_MAX - 1;

struct DosImageDisk; // dos_images.h

// An open file. Byte-granular: callers multiply by their record size.
// Serial tells this opening apart from a later one that the system gives
// the same handle: a copy kept after DosCloseAll() is no longer open, and
// closing it closes nothing else. Image: the file is an image container
// (dos_images.h), opened for reading only, and its reads and size are the
// disk's inside it; Handle is then the container's first file.
struct DosFile {
    int Handle = -1;
    bool Writable = false;
    uint64_t Serial = 0;
    const DosImageDisk* Image = nullptr; // held by the table of open files
};

enum class DosAccess { ReadOnly, ReadWrite };

// Opens an existing file. Only regular files and block devices open; any
// other kind of file gives DosGeneralFailure (a directory DosAccessDenied).
// What the name is, is found out before anything is opened for reading or
// writing, so a FIFO, a terminal or a device such as a tape is never
// opened at all. A file or device in use by the system gives
// DosAccessDenied for ReadWrite, so that the caller falls back to reading
// only: a block device whose exclusive open fails (mounted, a swap area,
// held by another device or program), and any file when it, or a device
// built on it, is mounted or a swap area, or when a device built on it is
// held by another: writing it would write under a file system.
//
// A regular file whose name and first bytes make it an image container
// (dos_images.h) opens as the disk inside it, for reading only: ReadWrite
// gives DosAccessDenied, as for a file the user may not write.
int DosOpenFile(const std::string& name, DosAccess access, DosFile& file);
// The same, the file always its own bytes: no container is looked for.
int DosOpenPlainFile(const std::string& name, DosAccess access, DosFile& file);
// The name is a directory (symbolic links followed): the file attribute
// that tells why such a name opens as no file.
bool DosIsDirectory(const std::string& name);
// Why the last DosOpenFile for ReadWrite was refused as in use ("in use:
// mounted at /m through /dev/loop3"); empty when that open was not refused
// for that.
const std::string& DosInUseReason();
// Reads a whole regular file of at most limit bytes. Anything else (a
// device, a FIFO, a directory) and a larger file are refused without
// reading them: DosGeneralFailure (DosAccessDenied for a directory).
int DosReadWholeFile(const std::string& name, size_t limit, std::vector<uint8_t>& bytes);
// Creates a new file for reading and writing (permissions 0666 less the
// umask); DosAccessDenied when it already exists.
int DosCreateFile(const std::string& name, DosFile& file);
// Closes the file and clears the record; closing one that is not open
// gives DosGeneralFailure and closes nothing.
int DosCloseFile(DosFile& file);
bool DosFileIsOpen(const DosFile& file);
// A short read at the end of the file is no error: got tells how many. A
// container's disk gives DosGeneralFailure when some of the bytes cannot
// be read (a missing segment, a damaged chunk), none of them given.
int DosReadAt(const DosFile& file, uint64_t offset, void* buffer, size_t count, size_t& got);
// All count bytes, or a failure code with written telling how many reached
// the file (a full disk is a failure, not a short count). A file opened for
// reading only gives DosAccessDenied and nothing is written.
int DosWriteAt(const DosFile& file, uint64_t offset, const void* buffer, size_t count,
               size_t& written);
// Size found by seeking to the end, so block devices are sized too.
int DosFileSize(const DosFile& file, uint64_t& size);
// Makes what was written reach the device.
int DosFlushFile(const DosFile& file);
// True when the two open files share storage, so that writing one can
// change the other: the same file however it is named (symbolic and hard
// links), the same block device, a loop device and the file behind it, a
// partition and its whole disk, a device and the devices it is built on,
// two loop devices of one file, a container and any of its files. Either
// way round.
bool DosFilesShareStorage(const DosFile& a, const DosFile& b);

// Current directory, with "/" separators, of any length.
int DosGetCurrentDirectory(std::string& path);
// "X:", "X:/" and "X:\" (drive roots, which Linux does not have) give
// DosPathNotFound, as does a directory that does not exist.
int DosChangeDirectory(const std::string& path);

struct DosDirEntry {
    std::string Name; // the real name, bytes as stored
    bool IsDirectory; // after following symbolic links
    bool ReadOnly;    // the user may not write it
};
// Lists a directory: ".." first (when not the root), then the rest sorted by
// name; "." and names starting with "." are left out.
int DosReadDirectory(const std::string& path, std::vector<DosDirEntry>& entries);

// Drive letters (0 = A:) mapped by the mtools configuration.
bool DosDriveExists(int drive); // the disk free space query does not give FFFFh
// Absolute sector n is the 512 bytes at the drive's offset + 512 x n. Result
// 0 when done, else a non-zero error word, the DOS code in its low byte:
// 0101h no such letter, 8002h not mapped or its file cannot be opened (not
// ready), 0300h a read-only drive (write-protected: nothing is written),
// 0408h beyond the end of the disk (sector not found), 200Bh / 200Ah the
// device failed to read / write. A write has reached the device when it
// returns 0.
int AbsoluteDiskRead(int drive, uint64_t sector, uint8_t* buffer);
int AbsoluteDiskWrite(int drive, uint64_t sector, const uint8_t* buffer);
// count consecutive sectors from sector in one read where the disk holds
// them all; otherwise sector by sector, giving the error word of the first
// sector that fails (the sectors before it are read).
int AbsoluteDiskReadSectors(int drive, uint64_t sector, int count, uint8_t* buffer);
// The drive's size in whole 512-byte sectors (for volumes whose boot sector
// does not tell).
uint64_t DosDriveSectorCount(int drive);
// The drive could only be opened for reading.
bool DosDriveReadOnly(int drive);
// Why: DosInUseReason() of the drive's open, when its file is in use by
// the system; empty otherwise.
std::string DosDriveInUseReason(int drive);
// Closes the drive's file: its next use opens it again and finds out anew
// whether it may be written (a file system may have been mounted on it
// since).
void DosCloseDrive(int drive);
// The drive's open image or device; a file that is not open when the drive
// has no disk.
DosFile DosDriveFile(int drive);
// The drive's image or device as configured, and the byte offset of its
// sector 0 in it (the configured offset, plus the partition's start); false
// when the drive has no disk.
bool DosDriveImage(int drive, std::string& path, uint64_t& offset);
// How the drives are opened from now on: ReadWrite (a drive that cannot be
// written, or that the system uses, opens for reading only), or ReadOnly
// for every drive (a --read-only run, a batch run, a listing). A drive
// already open keeps its opening until it is closed.
void DosSetDriveAccess(DosAccess access);
// Forgets the mapped drives and the access (tests change the configuration
// between runs).
void DosResetDrives();

// The printer LPT1, the channel named by VANTOR_LPT1 (a path, or
// "|command"). A line is sent with its ending as given; result 0 when the
// channel took all of it. DosPrinterEndJob ends a print job: a command
// channel's input is closed and the command waited for; the next line
// starts a new job. Its result is 0 when the job went well: a command that
// could not be started, ended with a non-zero status or by a signal, or
// ended without taking all of the text has failed. While the channel takes
// nothing or the command has not ended, the termination signals end the
// program, and a key pressed gives up (the key is left waiting): the job
// is ended, the line or the job fails, and so does every further line of
// that job. DosPrinterStopJob ends a running job at once (the program's
// end). DosPrinterInit reads VANTOR_LPT1 and opens a path channel.
// Taken tells how many of the bytes, from the first, the channel took: all
// of them on 0, those before the failure otherwise (a failure to open or
// start the channel, or a failed job, takes none).
int DosPrinterWrite(const std::string& bytes);
int DosPrinterWrite(const std::string& bytes, size_t& taken);
int DosPrinterEndJob();
void DosPrinterStopJob();
void DosPrinterInit();
// True when LPT1 is a path channel that shares storage with the open file
// (see DosFilesShareStorage): printing would write into that file. Asked
// as each print job starts: a path channel not open yet is opened first,
// and it is the open channel that is compared; one opened by a later line
// of the job is compared with the file before anything is written to it.
bool DosPrinterSharesStorage(const DosFile& file);

// The running program's file, as a full path.
std::string DosProgramPath();
// The program's own modules: code that only some runs need (the disk
// library), loaded at its first need from beside the program: from
// lib/vantor/modules/ next to the program's directory (/usr/bin/vantor:
// /usr/lib/vantor/modules/), else from the program's own directory (a build
// tree); never from a path that the environment or the current directory
// gives. The address of the module's named C function, or nullptr with why
// ("vantor-disks.so is not installed beside the program (...)"). The first
// answer for a module is kept for the rest of the run.
void* DosLoadProgramModule(const std::string& file, const char* function, std::string& why);

// For a run that ends before the screen is taken: text to standard output
// as it is, and a message line to standard error ("vantor: " in front,
// control bytes escaped). DosWriteOutput is false, the failure said on
// standard error, when standard output did not take the whole text (a
// full disk, a closed pipe or descriptor).
bool DosWriteOutput(const std::string& text);
void DosWriteErrorLine(const std::string& text);
// A text from outside (a terminal type, an argument) made safe for standard
// error: control bytes, DEL, C1 controls and bytes that are no UTF-8
// character as escapes (\e, \n, \x9B), a backslash as two; everything
// else as it is.
std::string EscapeControlBytes(std::string_view text);
// Makes sure standard input, output and error are open, each on /dev/null
// where it was closed, so that no file the program opens takes their
// number: a message for standard error must never land in a target. A
// closed output stays unwritable (/dev/null opened for reading only), so
// that writing to it still fails.
void DosKeepStandardHandles();

// Ends the program with the exit code: terminal given back, files closed.
[[noreturn]] void DosProgramEnd(int code);
