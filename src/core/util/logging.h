// The node's diagnostic log ("debug.log" in the network-specific data
// directory, or standard output, or the debugger output), failure reporting
// through LogError, the reports of exceptions caught by thread wrappers and
// message handlers, and the trimming of an oversized log at start-up.
#pragma once

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// Set by start-up from the options; atomic, since they may also change while
// other threads log (a test that captures the log, for one).
//
// "-printtoconsole": log to standard output instead of the file.
extern std::atomic<bool> logToConsole;
// "-printtodebugger": complete lines to the debugger output, none to the file.
extern std::atomic<bool> logToDebugger;
// "-logtimestamps" (default on): file lines start with a UTC time stamp.
extern std::atomic<bool> logTimestamps;
// "-debug": callers write their detail lines.
extern std::atomic<bool> logDebug;
// "-debug" or "-debugnet": peer-network detail lines.
extern std::atomic<bool> logDebugNet;

// Whether lines may go to "debug.log" (on by default). The node clears it
// before its first line and sets it once it holds the data directory's
// lock, so a process turned away there, or stopped by a bad option before
// it, writes nothing into a data directory that may be another process's;
// until then file lines go to standard error instead.
extern std::atomic<bool> logFileAllowed;
// True while the file lines go to standard error for that reason, so that a
// caller that prints a line there as well can leave out the second copy.
bool IsLogOnStandardError();

// Set (from the SIGHUP handler, hence a lock-free atomic) after the log file
// was moved away, e.g. by log rotation: the next file write reopens
// "debug.log" first and clears it.
extern std::atomic<bool> reopenDebugLog;

// The user-visible warning: the last exception report, clock warning or chain
// warning. Written and read by many threads, so every access is locked.
class CWarningText {
public:
    CWarningText& operator=(const std::string& str);
    std::string Get() const;
    operator std::string() const { return Get(); }
    bool empty() const;

private:
    mutable std::mutex mutex;
    std::string strText;
};
extern CWarningText strWarningText;

// printf-style; returns the number of characters written, which callers ignore.
int DebugLogPrintf(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
int DebugLogVPrintf(const char* pszFormat, va_list ap) __attribute__((format(printf, 1, 0)));
// Logs "ERROR: <message>\n" and returns false, so a failing check can log and
// return in one statement.
bool LogError(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// The fixed report of an exception caught in the named thread; pex is null
// for an exception of unknown type.
std::string FormatExceptionText(const std::exception* pex, const char* pszThread);
// Log the report, print it to standard error and keep it in strWarningText.
// The first form then rethrows the exception being handled, so it must be
// called from inside a catch block.
[[noreturn]] void LogExceptionAndRethrow(const std::exception* pex, const char* pszThread);
void LogExceptionContinue(const std::exception* pex, const char* pszThread);

// Cuts "debug.log" in the network-specific data directory to its last 200,000
// bytes when it is larger than 10,000,000 bytes. Start-up calls it once,
// before its first log line.
void ShrinkDebugLog();
// The same for the log file at path; false when it was not trimmed.
bool ShrinkLogFile(const boost::filesystem::path& path);

// A log file opened in append mode on its first write, and opened again at
// the same path on the first write after reopenDebugLog was set. Each write
// takes the file's mutex, so one call's time stamp and text are never split.
class CDebugLogFile {
public:
    // fnPath gives the file's path on the first write; an empty path or an
    // exception means no file, and later writes are dropped.
    explicit CDebugLogFile(std::function<boost::filesystem::path()> fnPath);
    ~CDebugLogFile();
    CDebugLogFile(const CDebugLogFile&) = delete;
    CDebugLogFile& operator=(const CDebugLogFile&) = delete;

    // Writes the formatted text of one log call. A time stamp precedes it when
    // fTimestamps is set and the previous call's format ended with a newline.
    // Returns the characters written, 0 without a file. A reopen that fails
    // keeps the file already open, so no line is lost.
    int Write(const char* pszFormat, const std::string& strText, bool fTimestamps);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    void Open();
    void Reopen();

    std::function<boost::filesystem::path()> fnPath;
    boost::filesystem::path pathFile; // from the first open; empty without a file path
    std::once_flag onceOpen;
    std::unique_ptr<std::FILE, FileCloser> fileout;
    std::mutex mutexDebugLog;
    bool fStartedNewLine = true;
};

// Collects text for the debugger output and sends it one complete line at a
// time (without the newline); the rest waits for the next text.
class CDebuggerLineBuffer {
public:
    explicit CDebuggerLineBuffer(std::function<void(const std::string&)> fnSendLine);
    void Append(const std::string& strText);

private:
    std::function<void(const std::string&)> fnSendLine;
    std::recursive_mutex mutex;
    std::string strBuffer;
};
