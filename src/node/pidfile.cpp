/*
 * Records the running process's id in a file and later deletes that file only if the id in it is
 * still this process's own.
 */
#include "node/pidfile.h"

#include <boost/filesystem/operations.hpp>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool WritePidFile(const boost::filesystem::path& path, std::string& strError) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.string().c_str(), "w"));
    // Closed by hand because buffered output may fail only at the close; release() keeps
    // FileCloser from closing the file twice.
    const bool fWritten = file && std::fprintf(file.get(), "%ld\n", static_cast<long>(getpid())) > 0 &&
                          std::fclose(file.release()) == 0;
    if (!fWritten) strError = std::strerror(errno);
    return fWritten;
}

void RemoveOwnPidFile(const boost::filesystem::path& path) {
    long nPid = 0;
    {
        std::ifstream file(path.string());
        if (!(file >> nPid) || nPid != static_cast<long>(getpid())) return;
    }
    boost::filesystem::remove(path);
}
