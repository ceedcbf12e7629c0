#include "common/gdal_errors.h"

#include <cpl_error.h>

#include <mutex>
#include <set>

#include "common/tool_messages.h"

namespace leemap::tools {
namespace {

thread_local long failureCount = 0;
thread_local std::string lastMessage;

// The warnings of every thread: those of GDAL's own threads (compression, decoding) come through
// the process's handler, those of the tool's threads through their GdalErrors.
std::mutex warningsLock;

/// A message of GDAL's on one line: its line ends as blanks, as a tool says each on a line.
std::string oneLine(const char* message) {
  std::string text = message ? message : "";
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}
std::vector<std::string> pendingWarnings;
std::set<std::string> saidWarnings;

void keepWarning(const char* message) {
  std::lock_guard lock(warningsLock);
  pendingWarnings.push_back(oneLine(message));
}

void keepMessages(CPLErr kind, CPLErrorNum number, const char* message) {
  if (kind == CE_Warning) keepWarning(message);
  if (kind == CE_Debug) CPLDefaultErrorHandler(kind, number, message);  // asked for with --config CPL_DEBUG ON
  if (kind != CE_Failure && kind != CE_Fatal) return;
  ++failureCount;
  lastMessage = oneLine(message);
}

/// The handler of threads that have none of their own: warnings kept, the rest printed as GDAL
/// prints them.
void keepWarningsOfOtherThreads(CPLErr kind, CPLErrorNum number, const char* message) {
  if (kind == CE_Warning) {
    keepWarning(message);
  } else {
    CPLDefaultErrorHandler(kind, number, message);
  }
}

}  // namespace

GdalErrors::GdalErrors() {
  static std::once_flag installed;
  std::call_once(installed, [] { CPLSetErrorHandler(keepWarningsOfOtherThreads); });
  CPLPushErrorHandler(keepMessages);
}
GdalErrors::~GdalErrors() { CPLPopErrorHandler(); }

long GdalErrors::failures() { return failureCount; }

std::string GdalErrors::lastFailure() { return lastMessage.empty() ? std::string() : ": " + lastMessage; }

void GdalErrors::sayWarnings(ToolMessages& messages) {
  std::vector<std::string> warnings;
  {
    std::lock_guard lock(warningsLock);
    warnings.swap(pendingWarnings);
  }
  for (const std::string& warning : warnings) {
    bool fresh = false;
    {
      std::lock_guard lock(warningsLock);
      fresh = saidWarnings.insert(warning).second;
    }
    if (fresh) messages.note("GDAL: " + warning);
  }
}

void GdalErrors::dropWarnings() {
  std::lock_guard lock(warningsLock);
  pendingWarnings.clear();
}

}  // namespace leemap::tools
