// Permission checks for tests: they do not apply to root, as which the tests
// often run, so such a check runs in a child process that has become the
// user "nobody".
#pragma once

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "process.h"

// Runs check as an unprivileged user. Its result is 0 when every
// expectation held, else the number of the first that failed.
inline int AsUnprivilegedUser(const std::function<int()>& check) {
    if (geteuid() != 0) return check();
    int status = RunInChild([&] {
        if (setgid(65534) != 0 || setuid(65534) != 0) return 100;
        return check();
    });
    return status >= 0 && status < 128 ? status : 101;
}
