// The exclusive lock on the data directory's ".lock" file, which keeps a
// second node off the same data directory. Taken once and held until the
// process ends.
#pragma once

#include <boost/filesystem/path.hpp>

// Creates ".lock" in pathDataDir when missing and takes the lock without
// waiting. False when another process holds it. Any other failure (the file
// cannot be created or locked) throws boost::interprocess::interprocess_exception
// or std::runtime_error. Calling it again in the same process for the same
// directory succeeds.
bool LockDataDirectory(const boost::filesystem::path& pathDataDir);
