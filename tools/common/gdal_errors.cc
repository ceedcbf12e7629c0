/*
 * Collects GDAL's failures per thread through a handler that is installed for the lifetime of a
 * GdalErrors.
 */
#include "common/gdal_errors.h"

#include <cpl_error.h>

namespace leemap::tools {
namespace {

thread_local long failureCount = 0;
thread_local std::string lastMessage;

void keepFailures(CPLErr kind, CPLErrorNum, const char* message) {
  if (kind != CE_Failure && kind != CE_Fatal) return;
  ++failureCount;
  lastMessage = message ? message : "";
}

}  // namespace

// GDAL keeps handlers on a stack, so nested objects must end in reverse order, on the thread that
// made them.
GdalErrors::GdalErrors() { CPLPushErrorHandler(keepFailures); }
GdalErrors::~GdalErrors() { CPLPopErrorHandler(); }

long GdalErrors::failures() { return failureCount; }

std::string GdalErrors::lastFailure() { return lastMessage.empty() ? std::string() : ": " + lastMessage; }

}  // namespace leemap::tools
