/*
 * Wraps POSIX file and folder calls, reporting failure as false or an empty string. The two local
 * helpers serve GetUserDataFolder alone: one finds the home folder, the other creates the chosen
 * path with its parents. CommitFile and TruncateFile work on open stdio streams, so both empty the
 * stream's buffer before they touch the descriptor.
 */
#include "platform/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

std::string GetHomeFolder() {
    const char* pszHome = std::getenv("HOME");
    if (pszHome && *pszHome) return pszHome;
    // No HOME (for example under some service managers): ask the password database.
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result && result->pw_dir)
        return result->pw_dir;
    return {};
}

// mkdir -p; true when path is a directory afterwards.
bool MakeDirectories(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const std::string::size_type nSlash = path.find_last_of('/');
    // Parents come first, by recursion: for /a/b/c with only /a present, the inner call makes /a/b
    // and this one then adds c. A slash at position 0 ends the descent, since the root needs no
    // making.
    if (nSlash != std::string::npos && nSlash > 0 && !MakeDirectories(path.substr(0, nSlash))) return false;
    if (mkdir(path.c_str(), 0700) == 0) return true;
    // Another process may have made it in between.
    return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string GetUserDataFolder(bool fCreate) {
    std::string path;
    // A relative $XDG_DATA_HOME is invalid and must be ignored.
    const char* pszXdg = std::getenv("XDG_DATA_HOME");
    if (pszXdg && pszXdg[0] == '/') {
        path = pszXdg;
    } else {
        const std::string home = GetHomeFolder();
        if (home.empty()) return {};
        path = home + "/.local/share";
    }
    // Turns /data// into /data, but keeps a lone slash because it names the root.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (fCreate && !MakeDirectories(path)) return {};
    return path;
}

std::string GetProgramPath() {
    std::vector<char> buf(PATH_MAX + 1);
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return {};
    return std::string(buf.data(), static_cast<size_t>(n));
}

bool IsUsableDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           access(path.c_str(), R_OK | W_OK | X_OK) == 0;
}

bool RenameOver(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool CommitFile(std::FILE* file) {
    if (!file || std::fflush(file) != 0) return false;
    // fsync covers only what the kernel already holds, hence the flush before it.
    return fsync(fileno(file)) == 0;
}

bool TruncateFile(std::FILE* file, int64_t nLength) {
    // Bytes still buffered would otherwise be written after the cut and could lengthen the file
    // again.
    if (!file || nLength < 0 || std::fflush(file) != 0) return false;
    return ftruncate(fileno(file), static_cast<off_t>(nLength)) == 0;
}

} // namespace platform
