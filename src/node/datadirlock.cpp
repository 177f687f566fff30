#include "node/datadirlock.h"

#include <boost/interprocess/sync/file_lock.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace {

// Held for the life of the process; the lock goes with the process (or with
// these objects at exit).
std::mutex mutexLocks;
std::map<std::string, std::unique_ptr<boost::interprocess::file_lock>> mapLocks;

} // namespace

bool LockDataDirectory(const boost::filesystem::path& pathDataDir) {
    const boost::filesystem::path pathLock = pathDataDir / ".lock";
    const std::string strPath = pathLock.string();
    std::lock_guard<std::mutex> guard(mutexLocks);
    if (mapLocks.count(strPath)) return true;

    // The lock needs an existing file; opening for appending creates it empty.
    std::FILE* file = std::fopen(strPath.c_str(), "a");
    if (!file) throw std::runtime_error("cannot create " + strPath);
    std::fclose(file);

    auto plock = std::make_unique<boost::interprocess::file_lock>(strPath.c_str());
    if (!plock->try_lock()) return false;
    mapLocks.emplace(strPath, std::move(plock));
    return true;
}
