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

// Runs check as an unprivileged user. Its result is 0 when every
// expectation held, else the number of the first that failed.
inline int AsUnprivilegedUser(const std::function<int()>& check) {
    if (geteuid() != 0) return check();
    pid_t pid = fork();
    if (pid == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        _exit(check());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// A fresh directory that every user may enter and write (the test
// binary's own temporary directory is root's alone).
inline std::string SharedDir() {
    char pattern[] = "/tmp/vantor-shared-XXXXXX";
    std::string dir = mkdtemp(pattern);
    chmod(dir.c_str(), 0777);
    return dir;
}
