// The floor of writing many bands of classes, or a rose's share band: the bands of an output of
// leemap-map, already computed, written again by leemap-map's own writer with its format, options
// and threads, every band of a chunk of rows at once as its last pass writes them, and nothing
// else. Prints the seconds of the writing alone.
//
//   build/bench/leemap_band_floor BANDS.tif TARGET.tif
//
// The cells of BANDS.tif are read once into BANDS.tif.packed beside it (classes four cells a byte,
// shares as their floats), which later runs map into memory, so that reading them costs the timed
// part nothing; each chunk's bands of classes are unpacked on every core while the chunk before is
// written, as the sweeps would give them, and the shares are written from the mapping.

#include <fcntl.h>
#include <gdal_priv.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/class_raster.h"
#include "common/gdal_errors.h"
#include "common/tool_messages.h"
#include "map/worker_pool.h"

namespace {

using leemap::tools::ClassRasterLayout;
using leemap::tools::ClassRasterWriter;
using leemap::tools::WorkerPool;

/// The rows of a chunk of the passes of many bands at the widths of the benchmark.
constexpr int ChunkRows = 64;
constexpr std::size_t CacheMargin = std::size_t{4} << 20;

std::size_t packedRowBytes(int columns) { return (static_cast<std::size_t>(columns) + 3) / 4; }

/// Keeps the share band's floats, row after row.
void keepShares(GDALDataset& raster, const std::string& path) {
  int columns = raster.GetRasterXSize(), rows = raster.GetRasterYSize();
  std::string part = path + ".part";
  std::ofstream out(part, std::ios::binary);
  std::vector<float> cells(static_cast<std::size_t>(columns) * ChunkRows);
  for (int first = 0; first < rows; first += ChunkRows) {
    int count = std::min(ChunkRows, rows - first);
    if (raster.GetRasterBand(1)->RasterIO(GF_Read, 0, first, columns, count, cells.data(), columns, count,
                                          GDT_Float32, 0, 0, nullptr) != CE_None) {
      throw std::runtime_error("cannot read the shares");
    }
    out.write(reinterpret_cast<const char*>(cells.data()),
              static_cast<std::streamsize>(sizeof(float) * static_cast<std::size_t>(count) * columns));
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + part);
  out.close();
  std::filesystem::rename(part, path);
}

/// Packs every band of the raster, row by row, band after band within a row.
void pack(GDALDataset& raster, const std::string& path) {
  int columns = raster.GetRasterXSize(), rows = raster.GetRasterYSize(), bands = raster.GetRasterCount();
  std::string part = path + ".part";
  std::ofstream out(part, std::ios::binary);
  std::vector<uint8_t> cells(static_cast<std::size_t>(columns) * ChunkRows * static_cast<std::size_t>(bands));
  std::vector<uint8_t> packed(packedRowBytes(columns));
  for (int first = 0; first < rows; first += ChunkRows) {
    int count = std::min(ChunkRows, rows - first);
    if (raster.RasterIO(GF_Read, 0, first, columns, count, cells.data(), columns, count, GDT_Byte, bands, nullptr, 0, 0,
                        0, nullptr) != CE_None) {
      throw std::runtime_error("cannot read the bands");
    }
    for (int row = 0; row < count; ++row) {
      for (int band = 0; band < bands; ++band) {
        const uint8_t* cell = cells.data() + (static_cast<std::size_t>(band) * count + row) * columns;
        std::fill(packed.begin(), packed.end(), 0);
        for (int c = 0; c < columns; ++c) packed[static_cast<std::size_t>(c) / 4] |= (cell[c] & 3) << (2 * (c % 4));
        out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
      }
    }
  }
  if (!out.flush()) throw std::runtime_error("cannot write " + part);
  out.close();
  std::filesystem::rename(part, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: leemap_band_floor BANDS.tif TARGET.tif\n");
    return 1;
  }
  std::string source = argv[1], target = argv[2], packedPath = source + ".packed";
  leemap::tools::GdalErrors gdal;  // GDAL's messages kept, as leemap-map keeps them
  GDALAllRegister();
  GDALDatasetUniquePtr raster(GDALDataset::Open(source.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  if (!raster) throw std::runtime_error("cannot open " + source);
  int columns = raster->GetRasterXSize(), rows = raster->GetRasterYSize(), bands = raster->GetRasterCount();
  const bool shares = raster->GetRasterBand(1)->GetRasterDataType() == GDT_Float32;
  if (!std::filesystem::exists(packedPath)) {
    if (shares) {
      keepShares(*raster, packedPath);
    } else {
      pack(*raster, packedPath);
    }
  }

  int fd = ::open(packedPath.c_str(), O_RDONLY);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) throw std::runtime_error("cannot read " + packedPath);
  auto size = static_cast<std::size_t>(info.st_size);
  const auto* packed = static_cast<const uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0));
  if (packed == MAP_FAILED) throw std::runtime_error("cannot map " + packedPath);
  std::size_t rowBytes = packedRowBytes(columns);

  ClassRasterLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  if (shares) layout.kind = leemap::tools::BandKind::Shares;
  raster->GetGeoTransform(layout.transform.data());
  layout.srs = raster->GetSpatialRef();
  for (int band = 1; band <= bands; ++band) {
    GDALRasterBand& each = *raster->GetRasterBand(band);
    layout.bands.push_back({each.GetDescription(), {}});
    for (char** item = each.GetMetadata(); item != nullptr && *item != nullptr; ++item) {
      std::string text = *item;
      std::size_t equals = text.find('=');
      if (text.starts_with(leemap::tools::ClassNameItemPrefix) || equals == std::string::npos) continue;
      layout.bands.back().metadata.emplace_back(text.substr(0, equals), text.substr(equals + 1));
    }
  }

  auto start = std::chrono::steady_clock::now();
  int threads = leemap::tools::availableCores();
  std::string problem;
  std::optional<leemap::tools::OutputFormat> format = leemap::tools::outputFormat("GTiff", {}, problem);
  if (!format) throw std::runtime_error(problem);
  leemap::tools::compressOnThreads(*format, threads);
  leemap::tools::ToolMessages messages("leemap_band_floor", std::cerr, true);
  leemap::tools::ToolStatus status{};
  std::unique_ptr<ClassRasterWriter> writer =
      ClassRasterWriter::create(target, true, {source}, *format, layout, messages, problem, status);
  if (!writer) throw std::runtime_error(problem);
  GDALSetCacheMax64(static_cast<GIntBig>(2 * writer->blockRowBytes() + CacheMargin));

  if (shares) {
    for (int first = 0; first < rows; first += ChunkRows) {
      const float* cells = reinterpret_cast<const float*>(packed) + static_cast<std::size_t>(first) * columns;
      if (!writer->writeRows(first, std::min(ChunkRows, rows - first), {cells}, problem)) {
        throw std::runtime_error(problem);
      }
    }
    if (!writer->finish(nullptr, nullptr, problem)) throw std::runtime_error(problem);
    std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    ::close(fd);
    return 0;
  }

  // Two chunks at once: the one being unpacked and the one being written.
  std::array<std::vector<uint8_t>, 2> chunks;
  for (std::vector<uint8_t>& chunk : chunks) chunk.resize(static_cast<std::size_t>(bands) * ChunkRows * columns);
  auto unpack = [&](int first, std::vector<uint8_t>& chunk, int band) {
    int count = std::min(ChunkRows, rows - first);
    for (int row = 0; row < count; ++row) {
      const uint8_t* from = packed + (static_cast<std::size_t>(first + row) * bands + band) * rowBytes;
      uint8_t* to = chunk.data() + (static_cast<std::size_t>(band) * count + row) * columns;
      for (int c = 0; c < columns; ++c) to[c] = (from[c / 4] >> (2 * (c % 4))) & 3;
    }
  };
  WorkerPool pool(threads);
  int chunkCount = (rows + ChunkRows - 1) / ChunkRows;
  pool.start({{bands, [&](int band) { unpack(0, chunks[0], band); }}});
  pool.wait();
  for (int chunk = 0; chunk < chunkCount; ++chunk) {
    int first = chunk * ChunkRows, count = std::min(ChunkRows, rows - first);
    if (chunk + 1 < chunkCount) {
      pool.start({{bands, [&, chunk](int band) { unpack(first + ChunkRows, chunks[(chunk + 1) % 2], band); }}});
    }
    const std::vector<uint8_t>& cells = chunks[chunk % 2];
    std::vector<const void*> places;
    for (int band = 0; band < bands; ++band) places.push_back(cells.data() + static_cast<std::size_t>(band) * count * columns);
    if (!writer->writeRows(first, count, places, problem)) throw std::runtime_error(problem);
    pool.wait();
  }
  if (!writer->finish(nullptr, nullptr, problem)) throw std::runtime_error(problem);
  std::printf("%.6f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  ::close(fd);
  return 0;
}
