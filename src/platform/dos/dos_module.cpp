// The program's own modules, loaded from beside the program at their first
// need, once.
#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/dos_internal.h"

namespace {

struct LoadedModule {
    void* Function = nullptr;
    std::string Why; // when it could not be loaded
};

// The modules asked for in this run, by file and function.
std::mutex ModulesLock;
std::map<std::string, LoadedModule> Modules;

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

LoadedModule Load(const std::string& file, const char* function) {
    LoadedModule loaded;
    const std::string program = DosProgramPath();
    if (program.empty() || program[0] != '/') {
        loaded.Why = "the program's own path is not known";
        return loaded;
    }
    const std::string directory = DosParentDirectory(program);
    const std::string installed = DosParentDirectory(directory) + "/lib/vantor/modules/" + file;
    const std::string beside = directory + "/" + file;
    std::string path = IsRegularFile(installed) ? installed : IsRegularFile(beside) ? beside : "";
    if (path.empty()) {
        loaded.Why = file + " is not installed beside the program (" + installed + ")";
        return loaded;
    }
    // Every symbol now, so that a module that cannot be used says so here;
    // its own symbols stay its own.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* error = dlerror();
        loaded.Why = error != nullptr ? error : path + " cannot be loaded";
        return loaded;
    }
    // The module stays loaded for the rest of the run: what it made may
    // outlive any user of it.
    loaded.Function = dlsym(module, function);
    if (loaded.Function == nullptr) loaded.Why = path + " has no " + function;
    return loaded;
}

} // namespace

void* DosLoadProgramModule(const std::string& file, const char* function, std::string& why) {
    const std::string key = file + "\n" + function;
    std::lock_guard<std::mutex> lock(ModulesLock);
    auto it = Modules.find(key);
    if (it == Modules.end()) it = Modules.emplace(key, Load(file, function)).first;
    why = it->second.Why;
    return it->second.Function;
}
