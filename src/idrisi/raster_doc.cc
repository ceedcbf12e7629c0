/*
 * Builds the label of a legend line and the path of a raster's file by plain joining.
 */
#include "idrisi/raster_doc.h"

#include "numeric/number_forms.h"

namespace leemap {

std::string categoryLabel(int index) {
  // Index 7 gives "category  7 : ", 14 characters like the other labels.
  return std::string(doc_label::Category) + longIntText(index, 3) + std::string(doc_label::CategorySeparator);
}

std::string rasterPath(std::string_view drive, std::string_view folder, std::string_view name,
                       std::string_view extension) {
  std::string path;
  path.append(drive).append(folder).append(name).append(extension);
  return path;
}

}  // namespace leemap
