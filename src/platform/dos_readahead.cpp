// Read-ahead hints through posix_fadvise.
#include "platform/dos_readahead.h"

#include <fcntl.h>

void DosAdviseSequential(const DosFile& file) {
    if (!DosFileIsOpen(file)) return;
    // A larger read-ahead window for the whole file; an error (a pipe, a
    // file system without the hint) changes nothing.
    (void)posix_fadvise(file.Handle, 0, 0, POSIX_FADV_SEQUENTIAL);
}
