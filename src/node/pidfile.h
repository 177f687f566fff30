// The process-id file ("-pid", default "quorvelled.pid" in the data
// directory): written once the node holds its data directory, removed at a
// clean stop, so that a service manager or script can find the running node.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

// Writes this process's id and a newline to path, replacing the file. False,
// with the system's reason in strError, when the file cannot be written.
bool WritePidFile(const boost::filesystem::path& path, std::string& strError);

// Removes the file at path when it holds this process's id; a missing file,
// or one holding another process's id (a node that stopped early never wrote
// it), is left alone. Throws boost::filesystem::filesystem_error when the
// system refuses the removal.
void RemoveOwnPidFile(const boost::filesystem::path& path);
