// leemap-export: a raster that leemap wrote, as a georeferenced GDAL raster.

#include <gdal.h>

#include <iostream>
#include <string_view>
#include <vector>

#include "export/export_command.h"
#include "export/export_raster.h"

namespace {

int run(const std::vector<std::string_view>& arguments) {
  using namespace leemap::tools;
  ExportCommand command = parseExportCommand(arguments);
  switch (command.action) {
    case ExportCommand::Help:
      std::cout << ExportUsage;
      return Written;
    case ExportCommand::Version:
      std::cout << "leemap-export " LEEMAP_VERSION "\n";
      return Written;
    case ExportCommand::Usage:
      std::cerr << "leemap-export: " << command.problem << " (leemap-export --help tells the usage)\n";
      return UsageError;
    case ExportCommand::Run:
      break;
  }
  return runExport(command.request, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(std::vector<std::string_view>(argv + 1, argv + argc));
  GDALDestroyDriverManager();
  return status;
}
