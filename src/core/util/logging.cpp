/*
 * Turns a printf-style call into one finished string and sends it to standard output, the
 * debugger, the log file or standard error, as the global switches say at that moment.
 * DebugLogVPrintf makes that choice, and LogError and the exception reports reach it through
 * DebugLogPrintf. The log file and the debugger buffer are process-wide objects made on first use,
 * each with its own mutex. Trimming works on the path and not through the open log, so it belongs
 * before the first write.
 */
#include "core/util/logging.h"

#include "core/util/format.h"
#include "core/util/options.h"
#include "core/util/text.h"
#include "core/util/time.h"
#include "platform/debugger.h"
#include "platform/files.h"

#include <cstdarg>
#include <cstring>
#include <cxxabi.h>
#include <typeinfo>
#include <vector>

std::atomic<bool> logToConsole{false};
std::atomic<bool> logToDebugger{false};
std::atomic<bool> logTimestamps{true};
std::atomic<bool> logDebug{false};
std::atomic<bool> logDebugNet{false};
std::atomic<bool> reopenDebugLog{false};
std::atomic<bool> logFileAllowed{true};
// The value 2 means lock-free for every object. A handler that had to take a lock could wait for
// ever on the very thread it interrupted.
static_assert(ATOMIC_BOOL_LOCK_FREE == 2, "the hang-up signal handler stores reopenDebugLog");

CWarningText strWarningText;

CWarningText& CWarningText::operator=(const std::string& str) {
    std::lock_guard<std::mutex> lock(mutex);
    strText = str;
    return *this;
}

std::string CWarningText::Get() const {
    std::lock_guard<std::mutex> lock(mutex);
    return strText;
}

bool CWarningText::empty() const {
    std::lock_guard<std::mutex> lock(mutex);
    return strText.empty();
}

namespace {

// Set while this thread opens a log file: finding the data directory may log,
// and that must not wait for the open it is part of.
thread_local bool fOpeningLogFile = false;

boost::filesystem::path DebugLogPath() {
    const boost::filesystem::path pathDataDir = GetDataDirectory(true);
    // Without a data directory there is no log file (not one in the current directory).
    if (pathDataDir.empty()) return {};
    return pathDataDir / "debug.log";
}

// Never destroyed: detached threads may still log while the process exits.
CDebugLogFile& ProcessDebugLog() {
    // The language runs this initialiser once even when several threads log first at the same
    // moment. The path is not asked for here but on the first Write.
    static CDebugLogFile* const pLog = new CDebugLogFile(&DebugLogPath);
    return *pLog;
}

CDebuggerLineBuffer& ProcessDebuggerBuffer() {
    static CDebuggerLineBuffer* const pBuffer = new CDebuggerLineBuffer(&platform::WriteDebuggerLine);
    return *pBuffer;
}

// Names the dynamic type of the exception, for example std::runtime_error for St13runtime_error,
// and falls back to the raw name when demangling fails. The demangler returns memory from malloc,
// hence std::free as the deleter.
std::string TypeName(const std::exception& e) {
    const char* pszMangled = typeid(e).name();
    int nStatus = 0;
    std::unique_ptr<char, void (*)(void*)> pszDemangled(
        abi::__cxa_demangle(pszMangled, nullptr, nullptr, &nStatus), std::free);
    std::string strName = nStatus == 0 && pszDemangled ? pszDemangled.get() : pszMangled;
    if (!strName.empty() && strName[0] == '*') strName.erase(0, 1);
    return strName;
}

void ReportException(const std::exception* pex, const char* pszThread) {
    const std::string strReport = FormatExceptionText(pex, pszThread);
    DebugLogPrintf("\n\n************************\n%s\n", strReport.c_str());
    // When the log line above already went to standard error, a direct print would show the report
    // there twice.
    if (!IsLogOnStandardError())
        std::fprintf(stderr, "\n\n************************\n%s\n", strReport.c_str());
    strWarningText = strReport;
}

} // namespace

CDebugLogFile::CDebugLogFile(std::function<boost::filesystem::path()> fnPathIn)
    : fnPath(std::move(fnPathIn)) {}

CDebugLogFile::~CDebugLogFile() = default;

// Runs under call_once in Write. An exception that escaped would leave the once flag unset, and
// fOpeningLogFile would stay true and silence file output from this thread.
void CDebugLogFile::Open() {
    fOpeningLogFile = true;
    try {
        pathFile = fnPath();
        if (!pathFile.empty()) fileout.reset(std::fopen(pathFile.string().c_str(), "a"));
    } catch (...) {
        // No usable data directory: file output is dropped, as for a file that does not open.
    }
    fOpeningLogFile = false;
    // Without a buffer each fwrite goes to the system at once, so a crash loses no text still held
    // in the process.
    if (fileout) std::setvbuf(fileout.get(), nullptr, _IONBF, 0);
}

// Called with mutexDebugLog held. pathFile is kept even when the first fopen failed, so this can
// also give a log without a file its first one.
void CDebugLogFile::Reopen() {
    if (pathFile.empty()) return;
    std::unique_ptr<std::FILE, FileCloser> fileNew(std::fopen(pathFile.string().c_str(), "a"));
    if (!fileNew) return;
    std::setvbuf(fileNew.get(), nullptr, _IONBF, 0);
    fileout = std::move(fileNew);
}

int CDebugLogFile::Write(const char* pszFormat, const std::string& strText, bool fTimestamps) {
    // A log call made by fnPath on this thread would enter call_once again on the same flag and
    // deadlock, so its text is dropped.
    if (fOpeningLogFile) return 0;
    std::call_once(onceOpen, [this] { Open(); });

    std::lock_guard<std::mutex> lock(mutexDebugLog);
    // The exchange reads and clears the flag in one step, so a signal arriving later sets it
    // afresh for the next write. A failed reopen is not tried again until then.
    if (reopenDebugLog.exchange(false)) Reopen();
    if (!fileout) return 0;
    int nWritten = 0;
    if (fTimestamps && fStartedNewLine) {
        const std::string strStamp = FormatDateTime("%Y-%m-%d %H:%M:%S", GetTimeSeconds()) + " ";
        nWritten += static_cast<int>(std::fwrite(strStamp.data(), 1, strStamp.size(), fileout.get()));
    }
    const size_t nFormatLength = pszFormat ? std::strlen(pszFormat) : 0;
    // The format decides, not the text: "%s\n" marks a new line, while "%s" with an argument that
    // ends in a newline does not. An empty format leaves the state as it was.
    if (nFormatLength > 0) fStartedNewLine = pszFormat[nFormatLength - 1] == '\n';
    nWritten += static_cast<int>(std::fwrite(strText.data(), 1, strText.size(), fileout.get()));
    return nWritten;
}

CDebuggerLineBuffer::CDebuggerLineBuffer(std::function<void(const std::string&)> fnSendLineIn)
    : fnSendLine(std::move(fnSendLineIn)) {}

// With "ab" waiting, the text "c\nd\ne" sends "abc" and "d" and leaves "e". Lines are sent with
// the lock held, which keeps text from different threads in order.
void CDebuggerLineBuffer::Append(const std::string& strText) {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    strBuffer += strText;
    std::string::size_type nStart = 0, nNewline;
    while ((nNewline = strBuffer.find('\n', nStart)) != std::string::npos) {
        fnSendLine(strBuffer.substr(nStart, nNewline - nStart));
        nStart = nNewline + 1;
    }
    strBuffer.erase(0, nStart);
}

bool IsLogOnStandardError() {
    return !logToConsole && !logToDebugger && !logFileAllowed;
}

int DebugLogPrintf(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    const int nWritten = DebugLogVPrintf(pszFormat, ap);
    va_end(ap);
    return nWritten;
}

// Console and debugger can both receive the text; the file or standard error gets it only when
// neither is on. The result is 0 when only the debugger is on, since its text is not counted.
int DebugLogVPrintf(const char* pszFormat, va_list ap) {
    if (!pszFormat) return 0;
    const std::string strText = FormatStringV(pszFormat, ap);

    // One reading of each setting, so a change while this call runs sends its
    // text to one place, not to two or none.
    const bool fConsole = logToConsole, fDebugger = logToDebugger;
    int nWritten = 0;
    if (fConsole)
        nWritten = static_cast<int>(std::fwrite(strText.data(), 1, strText.size(), stdout));
    else if (!fDebugger)
        nWritten = logFileAllowed ? ProcessDebugLog().Write(pszFormat, strText, logTimestamps)
                                  : static_cast<int>(std::fwrite(strText.data(), 1, strText.size(), stderr));
    if (fDebugger) ProcessDebuggerBuffer().Append(strText);
    return nWritten;
}

bool LogError(const char* pszFormat, ...) {
    va_list ap;
    va_start(ap, pszFormat);
    const std::string strMessage = pszFormat ? FormatStringV(pszFormat, ap) : std::string();
    va_end(ap);
    // The finished message is passed as an argument, so a percent sign in it is not read as a
    // conversion. The fixed format ends in a newline, so the next file line can get its time
    // stamp.
    DebugLogPrintf("ERROR: %s\n", strMessage.c_str());
    return false;
}

std::string FormatExceptionText(const std::exception* pex, const char* pszThread) {
    const std::string strProgram = platform::GetProgramPath();
    const char* pszName = pszThread ? pszThread : "";
    if (pex)
        return FormatString("EXCEPTION: %s       \n%s       \n%s in %s       \n", TypeName(*pex).c_str(),
                            pex->what(), strProgram.c_str(), pszName);
    return FormatString("UNKNOWN EXCEPTION       \n%s in %s       \n", strProgram.c_str(), pszName);
}

void LogExceptionAndRethrow(const std::exception* pex, const char* pszThread) {
    ReportException(pex, pszThread);
    // With no exception being handled, this statement would end the process through
    // std::terminate.
    throw;
}

void LogExceptionContinue(const std::exception* pex, const char* pszThread) {
    ReportException(pex, pszThread);
}

bool ShrinkLogFile(const boost::filesystem::path& path) {
    constexpr long nLimit = 10000000;
    constexpr long nKeep = 200000;
    std::FILE* file = std::fopen(path.string().c_str(), "rb");
    if (!file) return false;
    long nSize = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) nSize = std::ftell(file);
    // A failed seek or ftell leaves nSize at -1, which is under the limit, so the file stays
    // untouched. So does one of exactly 10,000,000 bytes; at 10,000,001 the last 200,000 are kept,
    // and they may begin in the middle of a line.
    if (nSize <= nLimit || std::fseek(file, -nKeep, SEEK_END) != 0) {
        std::fclose(file);
        return false;
    }
    std::vector<char> vTail(nKeep);
    const size_t nRead = std::fread(vTail.data(), 1, vTail.size(), file);
    std::fclose(file);

    // Opening with "wb" empties the file, so the tail must already be in memory.
    file = std::fopen(path.string().c_str(), "wb");
    if (!file) return false;
    std::fwrite(vTail.data(), 1, nRead, file);
    std::fclose(file);
    return true;
}

void ShrinkDebugLog() {
    try {
        const boost::filesystem::path path = DebugLogPath();
        if (!path.empty()) ShrinkLogFile(path);
    } catch (const std::exception&) {
        // No usable data directory, so no log file to trim.
    }
}
