// leemap-preview as its users run it: rasters written by the test or by a run of leemap, the
// picture written, then decoded again with libpng and looked at cell by cell.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>

#include "common/idrisi_text.h"
#include "common/output_file.h"
#include "preview/hillshade.h"
#include "preview/preview_image.h"
#include "support/png_picture.h"
#include "preview/raster_files.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

// Runs the preview program as a separate process on small rasters built in a temporary folder,
// then checks its exit status, its messages and the pixels of the PNG it wrote. The helpers below
// write a raster as a documentation file and an image file sharing one name, so a test can spoil
// either half alone. The layout and hillshade tests call the library functions directly, and the
// picture tests use the same layout function to find the pixel of a cell. The failure and safety
// tests also compare the folder before and after a run, so the snapshot must be taken once the
// test has finished preparing its files.
std::string previewProgram() { return LEEMAP_PREVIEW_PROGRAM; }

/// The documentation of a plane raster of 30 m cells.
Documentation planeDoc(int columns, int rows, std::string dataType, std::string title) {
  // The lower bounds keep their defaults and the extent grows with the cell counts, so 4 x 3 cells
  // get maxX 120 and maxY 90. Tests that need another extent, a flag value or a reference system
  // change the returned copy before writing it.
  Documentation doc;
  doc.title = std::move(title);
  doc.dataType = std::move(dataType);
  doc.columns = columns;
  doc.rows = rows;
  doc.maxX = 30.0 * columns;
  doc.maxY = 30.0 * rows;
  doc.resolution = 30;
  return doc;
}

// The preview takes the arrow's direction from the exposure raster's title, so this text has to
// keep the wording and spacing that it parses. It is the same pattern that the arrow test prints
// with %5.1f.
const std::string Wind200 = "Wind direction 200.0   Inflection  6.0";

// Cells go row by row, two bytes each, so 12 cells make an image of 24 bytes. Nothing here
// compares the number of cells with the documentation; the caller has to keep them in step.
void writeDem(const TempFolder& folder, const std::string& name, const Documentation& doc,
              const std::vector<int16_t>& cells) {
  folder.write(name + ".doc", documentationText(doc));
  folder.write(name + ".img", cellBytes(cells));
}

// Classes take one byte each, 1 for protected and 2 for exposed, and go to the file without
// conversion.
void writeClasses(const TempFolder& folder, const std::string& name, const Documentation& doc,
                  const std::vector<uint8_t>& cells) {
  folder.write(name + ".doc", documentationText(doc));
  folder.write(name + ".img", std::string(cells.begin(), cells.end()));
}

/// A raster of columns x rows, protected in its western half, exposed in its eastern half: the
/// rasters PREFIXdem and PREFIXwind.
void writeHalves(const TempFolder& folder, int columns, int rows, const std::string& title,
                 const std::string& prefix = "") {
  std::vector<int16_t> dem(static_cast<std::size_t>(columns * rows));
  std::vector<uint8_t> classes(dem.size());
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      std::size_t i = static_cast<std::size_t>(row * columns + column);
      // A gentle tilt, 10 up per column and 3 per row, so the relief is not flat; at 20 x 10 the
      // highest cell is 10 * 19 + 3 * 9 = 217, far within 16 bits.
      dem[i] = static_cast<int16_t>(10 * column + 3 * row);
      // The division is of integers: 4 columns give classes 1 1 2 2, and with an odd width the
      // middle column would be exposed.
      classes[i] = column < columns / 2 ? 1 : 2;
    }
  }
  writeDem(folder, prefix + "dem", planeDoc(columns, rows, "integer", "dem"), dem);
  writeClasses(folder, prefix + "wind", planeDoc(columns, rows, "byte", title), classes);
}

// Small rasters are enlarged by a whole factor until the map is at least 400 pixels wide, unless
// its height would then pass 2000. Rasters with a side over 2000 are shrunk by a whole factor
// instead, and a partly filled last block still gets its pixel.
TEST(PreviewLayout, SmallRastersAreEnlargedLargeOnesKeptWithinTheLimit) {
  struct Case {
    int columns, rows;
    // Either scale or shrink is 1 in each case: scale is pixels per cell side, shrink is cells per
    // pixel side. The map's size is kept apart from the picture's width because a narrow map sits
    // in a wider picture.
    int scale, shrink, mapWidth, mapHeight, width;
  };
  // Worked cases: 111 columns need 400 / 111 rounded up, 4, giving 444. 150 x 1000 would need 3,
  // but 3000 rows of pixels are too many, so it gets 2 and a map of 300 x 2000. 6001 x 10 shrinks
  // by 6001 / 2000 rounded up, 4, giving 1501 x 3.
  for (const Case& c : std::initializer_list<Case>{{20, 10, 20, 1, 400, 200, 400},
                                                   {111, 111, 4, 1, 444, 444, 444},
                                                   {400, 5, 1, 1, 400, 5, 400},
                                                   {399, 2, 2, 1, 798, 4, 798},
                                                   {1, 1, 400, 1, 400, 400, 400},
                                                   {10, 2000, 1, 1, 10, 2000, 400},
                                                   {150, 1400, 1, 1, 150, 1400, 400},
                                                   {150, 1000, 2, 1, 300, 2000, 400},
                                                   {2000, 2000, 1, 1, 2000, 2000, 2000},
                                                   {2001, 5, 1, 2, 1001, 3, 1001},
                                                   {3000, 3000, 1, 2, 1500, 1500, 1500},
                                                   {4000, 100, 1, 2, 2000, 50, 2000},
                                                   {6000, 4000, 1, 3, 2000, 1334, 2000},
                                                   {6001, 10, 1, 4, 1501, 3, 1501},
                                                   {20000, 20000, 1, 10, 2000, 2000, 2000}}) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    PreviewLayout layout = previewLayout(c.columns, c.rows);
    EXPECT_EQ(layout.scale, c.scale);
    EXPECT_EQ(layout.shrink, c.shrink);
    EXPECT_EQ(layout.mapWidth, c.mapWidth);
    EXPECT_EQ(layout.mapHeight, c.mapHeight);
    // The picture is at least 400 wide even where the map is not, as with 10 x 2000, so that the
    // legend below has room.
    EXPECT_EQ(layout.width, c.width);
    EXPECT_EQ(layout.height, c.mapHeight + LegendHeight);
    EXPECT_LE(std::max(layout.mapWidth, layout.mapHeight), PreviewMaxSide);
    // A share map has the same map, over a legend taller by the ramp's ticks and wide enough for
    // its caption.
    PreviewLayout shares = previewLayout(c.columns, c.rows, OverlayKind::Shares);
    EXPECT_EQ(shares.mapWidth, c.mapWidth);
    EXPECT_EQ(shares.mapHeight, c.mapHeight);
    EXPECT_EQ(shares.width, std::max(c.width, ShareLegendWidth));
    EXPECT_EQ(shares.height, c.mapHeight + ShareLegendHeight);
    // The colour ramp must end inside the picture, which matters most for narrow maps, where the
    // legend alone sets the width.
    EXPECT_LE(shares.rampX + shares.rampWidth, shares.width);
  }
}

TEST(PreviewPicture, ProtectedAndExposedCellsInTheirColoursOverTheRelief) {
  TempFolder folder;
  writeHalves(folder, 20, 10, Wind200);
  // The operands are the elevation raster, the exposure raster and the picture, in that order; the
  // raster names carry no extension and are looked up in the folder the program starts in.
  RunResult preview = runCommand(previewProgram(), {"dem", "wind", "out.png"}, folder.path());
  ASSERT_EQ(preview.exitStatus, 0) << preview.err;
  // An ordinary run is silent, so a stray warning fails the test even though the picture is right.
  EXPECT_EQ(preview.err, "");
  Picture picture = readPng(folder.file("out.png"));
  EXPECT_EQ(picture.width, 400);
  EXPECT_EQ(picture.height, 200 + LegendHeight);
  PreviewLayout layout = previewLayout(20, 10);
  for (int row = 0; row < 10; ++row) {
    for (int column = 0; column < 20; ++column) {
      Rgb pixel = picture.at(cellPixel(layout, column, row));
      // The split matches writeHalves: of 20 columns, 0 to 9 are protected. The colour predicates
      // accept a range of shades, since the relief lightens or darkens the class colour.
      if (column < 10) {
        EXPECT_TRUE(protectedColour(pixel)) << column << "," << row;
      } else {
        EXPECT_TRUE(exposedColour(pixel)) << column << "," << row;
      }
    }
  }
  // The whole block of a cell has the colour of its centre.
  EXPECT_EQ(picture.at({0, 0}), picture.at({19, 19}));
}

TEST(PreviewPicture, TheArrowPointsTheWayTheWindBlows) {
  // The four-way directions catch swapped or mirrored axes; 200 and 337.5 catch errors that show
  // up between the axes or after the decimal point.
  for (double from : {0.0, 90.0, 200.0, 270.0, 337.5}) {
    SCOPED_TRACE(from);
    TempFolder folder;
    char title[64];
    // The width of five pads short bearings with spaces, so 0 is written as "  0.0" and 90 as "
    // 90.0"; the preview has to read those as well as "337.5".
    std::snprintf(title, sizeof title, "Wind direction %5.1f   Inflection  6.0", from);
    writeHalves(folder, 20, 10, title);
    RunResult preview = runCommand(previewProgram(), {"dem", "wind", "out.png"}, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    Picture picture = readPng(folder.file("out.png"));
    PreviewLayout layout = previewLayout(20, 10);
    // The way it blows, in picture coordinates (x east, y south): the bearing from + 180.
    double radians = from * 3.14159265358979323846 / 180;
    // Picture y grows southwards, hence the sign of the cosine. A wind from 0 gives (0, 1),
    // pointing down the picture, and one from 90 gives (-1, 0), pointing left.
    double ux = -std::sin(radians), uy = std::cos(radians);
    // Turns a place on the arrow into a pixel: along is measured in radii from the centre towards
    // the head, across at right angles to it. Rounding to the nearest pixel keeps the probes
    // centred for slanting arrows.
    auto probe = [&](double along, double across) {
      double r = layout.arrowRadius;
      return PixelPosition{static_cast<int>(std::lround(layout.arrowX + along * r * ux - across * r * uy)),
                           static_cast<int>(std::lround(layout.arrowY + along * r * uy + across * r * ux))};
    };
    // Beside the shaft near the head the arrowhead is wide; near the tail there is nothing.
    EXPECT_EQ(picture.at(probe(0.45, 0.2)), ArrowColour);
    EXPECT_EQ(picture.at(probe(0.45, -0.2)), ArrowColour);
    // These two tail probes mirror the head probes above, so an arrow drawn the wrong way round
    // fails here as well as there.
    EXPECT_NE(picture.at(probe(-0.45, 0.2)), ArrowColour);
    EXPECT_NE(picture.at(probe(-0.45, -0.2)), ArrowColour);
    EXPECT_EQ(picture.at(probe(-0.6, 0)), ArrowColour) << "the shaft";
  }
}

TEST(PreviewPicture, ATitleWithoutAWindDrawsNoArrow) {
  TempFolder folder;
  writeHalves(folder, 20, 10, "some other title");
  RunResult preview = runCommand(previewProgram(), {"dem", "wind", "out.png"}, folder.path());
  ASSERT_EQ(preview.exitStatus, 0);
  // A missing direction is a remark on the error stream and no failure: the status stays 0 and the
  // picture is written.
  EXPECT_NE(preview.err.find("names no wind direction; no arrow drawn"), std::string::npos) << preview.err;
  Picture picture = readPng(folder.file("out.png"));
  PreviewLayout layout = previewLayout(20, 10);
  // The shaft would pass through this centre point whatever the bearing, so one pixel is enough to
  // show that the arrow is absent.
  EXPECT_NE(picture.at({layout.arrowX, layout.arrowY}), ArrowColour);
  EXPECT_TRUE(protectedColour(picture.at(cellPixel(layout, 0, 0))));
}

TEST(PreviewPicture, CellsOfTheFlagValueAreNeutral) {
  TempFolder folder;
  Documentation dem = planeDoc(4, 3, "integer", "dem");
  // The flag value marks cells without an elevation; here it is also the lowest 16-bit value,
  // which would look like a huge pit if it were shaded as a height.
  dem.flagValue = -32768;
  dem.flagDefn = "no data";
  // The flagged cell is the sixth in row order: index 5 is row 1, column 1 in a raster of 4
  // columns.
  writeDem(folder, "dem", dem, {5, 5, 5, 5, 5, -32768, 5, 5, 5, 5, 5, 5});
  // The exposure raster has class 2 in all 12 cells, so the grey of the flagged cell can come from
  // the elevation raster alone.
  writeClasses(folder, "wind", planeDoc(4, 3, "byte", Wind200), std::vector<uint8_t>(12, 2));
  ASSERT_EQ(runCommand(previewProgram(), {"dem", "wind", "out.png"}, folder.path()).exitStatus, 0);
  Picture picture = readPng(folder.file("out.png"));
  PreviewLayout layout = previewLayout(4, 3);
  Rgb flagged = picture.at(cellPixel(layout, 1, 1));
  EXPECT_TRUE(flagged.r == flagged.g && flagged.g == flagged.b) << int(flagged.r) << "," << int(flagged.b);
  EXPECT_TRUE(exposedColour(picture.at(cellPixel(layout, 2, 1))));
  // A flat neighbour of the flagged cell is shaded as flat ground, not as a cliff.
  EXPECT_EQ(picture.at(cellPixel(layout, 2, 1)), picture.at(cellPixel(layout, 3, 2)));
}

/// A line of an environment file: the label in 40 characters, then the value.
std::string environmentLine(std::string label, std::string_view value) {
  // Resizing pads a short label with spaces and would cut one longer than 40, so the value starts
  // at the 41st character either way.
  label.resize(40, ' ');
  return label + std::string(value) + "\r\n";
}

TEST(PreviewPicture, NamesFoundThroughAnEnvironmentFile) {
  // The drive is dropped on this system and the folder's "\" are "/", as leemap composes paths:
  // c: + data\sub\ + dem + .dkt is data/sub/dem.dkt below the folder the preview starts in.
  TempFolder folder;
  folder.write("env/idrisi.env", "environment\r\n----\r\n" + environmentLine("drive", "c:") +
                                     environmentLine("folder", "data\\sub\\") + environmentLine("image", ".ras") +
                                     environmentLine("doc", ".dkt"));
  // Both rasters exist under the composed names alone; a run that ignored the folder or the
  // extensions would find nothing and fail.
  folder.write("data/sub/dem.dkt", documentationText(planeDoc(4, 3, "integer", "dem")));
  folder.write("data/sub/dem.ras", cellBytes(std::vector<int16_t>(12, 3)));
  folder.write("data/sub/wind.dkt", documentationText(planeDoc(4, 3, "byte", Wind200)));
  // Twelve bytes of class 1, one per cell, so the cell probed below must come out in the protected
  // colour.
  folder.write("data/sub/wind.ras", std::string(12, '\1'));
  // The option's value as the next argument or after "=", the operands after "--" as well.
  for (const std::vector<std::string>& arguments : std::initializer_list<std::vector<std::string>>{
           {"--env-folder", "env", "dem", "wind", "out.png"}, {"--env-folder=env", "--", "dem", "wind", "out.png"}}) {
    SCOPED_TRACE(arguments[0]);
    RunResult preview = runCommand(previewProgram(), arguments, folder.path());
    ASSERT_EQ(preview.exitStatus, 0) << preview.err;
    EXPECT_TRUE(protectedColour(readPng(folder.file("out.png")).at(cellPixel(previewLayout(4, 3), 1, 1))));
  }
}

TEST(PreviewPicture, AnEnvironmentFileIsReadNoFurtherThanItsLimit) {
  // A first line beyond the limit: the lines that name the folder and the extensions lie past
  // it and are not read, so the names are looked for as they stand, in the current folder.
  TempFolder folder;
  // The filler takes up the whole limit by itself, which pushes the line break after it and
  // everything that follows beyond what is read.
  folder.write("env/idrisi.env", std::string(leemap::tools::TextFileLimit, '#') + "\r\n----\r\n" +
                                     environmentLine("drive", "no") + environmentLine("folder", "data\\") +
                                     environmentLine("image", ".img") + environmentLine("doc", ".doc"));
  // The rasters lie where the unread lines point. Had those lines been read, the run would
  // succeed, so the failure below shows that they were not.
  folder.write("data/dem.doc", documentationText(planeDoc(4, 3, "integer", "dem")));
  folder.write("data/dem.img", cellBytes(std::vector<int16_t>(12, 3)));
  folder.write("data/wind.doc", documentationText(planeDoc(4, 3, "byte", Wind200)));
  folder.write("data/wind.img", std::string(12, '\1'));
  RunResult preview = runCommand(previewProgram(), {"--env-folder", "env", "dem", "wind", "out.png"}, folder.path());
  EXPECT_EQ(preview.exitStatus, 2) << preview.err;
  // The name appears without an extension, as the unread lines would have supplied it; a run
  // without an environment file looks for dem.doc instead.
  EXPECT_NE(preview.err.find("cannot open dem:"), std::string::npos) << preview.err;
  EXPECT_FALSE(folder.exists("out.png"));
}

// Exit status 1 stands for wrong arguments, 2 for an input that cannot be opened or does not hold
// what it should, 3 for rasters that were read but do not fit together or have no cell size, and 4
// for an output that cannot be written.
TEST(PreviewFailures, ExitStatusesAndReasons) {
  struct Case {
    std::string name;
    // Runs in the fresh folder before the program starts; most cases write the good rasters here
    // first and then spoil one file.
    std::function<void(const TempFolder&)> prepare;
    std::vector<std::string> arguments;
    int status;
    std::string errHas;
  };
  auto halves = [](const TempFolder& folder) { writeHalves(folder, 4, 3, Wind200); };
  const std::vector<Case> cases = {
      {"no arguments", halves, {}, 1, "usage: leemap-preview"},
      {"two operands", halves, {"dem", "wind"}, 1, "usage:"},
      {"an unknown option", halves, {"-x", "dem", "wind", "out.png"}, 1, "unknown option -x"},
      {"--env-folder without its folder", halves, {"dem", "wind", "out.png", "--env-folder"}, 1, "needs a folder"},
      {"a missing environment file", halves, {"--env-folder", "nowhere", "dem", "wind", "out.png"}, 2,
       "cannot open nowhere/idrisi.env"},
      {"a missing elevation raster", halves, {"nodem", "wind", "out.png"}, 2, "cannot open nodem.doc"},
      {"a missing exposure raster", halves, {"dem", "nowind", "out.png"}, 2, "cannot open nowind.doc"},
      {"elevations and classes swapped", halves, {"wind", "dem", "out.png"}, 2, "data type byte, file type binary; expected integer and binary"},
      {"a short elevation image",
       [&](const TempFolder& folder) {
         halves(folder);
         // One byte short: 4 x 3 cells of two bytes need 24.
         folder.write("dem.img", std::string(23, '\0'));
       },
       {"dem", "wind", "out.png"}, 2, "dem.img holds 23 bytes, fewer than the 24"},
      {"a documentation file of too few lines",
       [&](const TempFolder& folder) {
         halves(folder);
         folder.write("wind.doc", "file title  : x\r\n");
       },
       {"dem", "wind", "out.png"}, 2, "fewer than the 21"},
      {"rasters of different sizes",
       [&](const TempFolder& folder) {
         halves(folder);
         // 3 x 4 also makes 12 cells, so the image has the expected number of bytes and the
         // mismatch shows in the documentation alone.
         writeClasses(folder, "wind", planeDoc(3, 4, "byte", Wind200), std::vector<uint8_t>(12, 1));
       },
       {"dem", "wind", "out.png"}, 3, "dem has 4 columns and 3 rows, wind 3 and 4"},
      {"an extent without size",
       [&](const TempFolder& folder) {
         halves(folder);
         Documentation doc = planeDoc(4, 3, "integer", "dem");
         // An extent of zero width divided among 4 columns gives cells of width 0, on which no
         // slope can be computed.
         doc.maxX = doc.minX;
         folder.write("dem.doc", documentationText(doc));
       },
       {"dem", "wind", "out.png"}, 3, "no positive cell size"},
      {"an output folder that does not exist", halves, {"dem", "wind", "nowhere/out.png"}, 4, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    c.prepare(folder);
    RunResult preview = runCommand(previewProgram(), c.arguments, folder.path());
    EXPECT_EQ(preview.exitStatus, c.status);
    EXPECT_NE(preview.err.find(c.errHas), std::string::npos) << preview.err;
    // A failed run must leave no picture behind, whichever step it stopped at.
    EXPECT_FALSE(folder.exists("out.png"));
  }
}

/// A preview run as the user nobody where the test runs as root, so that files the user may not
/// write are refused as they are to any other user.
RunResult runAsOtherUser(const TempFolder& folder, const std::vector<std::string>& arguments) {
  // Root may write files whatever their permission bits say, so the test would prove nothing as
  // root. Any other user is already bound by them and needs no switch.
  if (::geteuid() != 0) return runCommand(previewProgram(), arguments, folder.path());
  // Other users need to enter and read the temporary folder, or the run would fail on its inputs
  // before it came to the output.
  std::filesystem::permissions(folder.path(), std::filesystem::perms(0755));
  // Clearing the groups matters as much as changing the ids: otherwise the process would keep
  // root's supplementary groups and the access they give.
  std::vector<std::string> words = {"--reuid=65534", "--regid=65534", "--clear-groups", previewProgram()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return runCommand("/usr/bin/setpriv", words, folder.path());
}

// Compares the eight bytes of the PNG signature and does not decode the rest. The text holds no
// zero byte, so it can be compared as an ordinary string literal.
bool isPng(const std::string& bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

TEST(PreviewSafety, InputsOutputsAndHostileFiles) {
  // Every file in the folder is compared before and after: a run may change nothing but the
  // picture it reports written.
  struct Case {
    std::string name;
    std::function<void(const TempFolder&)> prepare;  // beside the rasters dem and wind of 4 x 3
    std::vector<std::string> arguments;
    int status;
    std::string errHas;
    std::string picture;  // the file that holds the new picture afterwards, if any
    // Applied where the case runs under its own process object; a case with asOtherUser set goes
    // another way and takes no limits.
    RunLimits limits;
    bool asOtherUser = false;
  };
  namespace fs = std::filesystem;
  auto nothing = [](const TempFolder&) {};
  // The strings are captured by value because the returned function runs later, when this call's
  // parameters are gone. A relative target is resolved from the folder that holds the link.
  auto link = [](std::string to, std::string name) {
    return [to, name](const TempFolder& f) { fs::create_symlink(to, f.path() / name); };
  };
  auto fifo = [](std::string name) {
    return [name](const TempFolder& f) {
      // mkfifo fails where the name exists, so the raster file goes first; removing a name that
      // does not exist, such as out.png here, is no error.
      fs::remove(f.path() / name);
      ASSERT_EQ(::mkfifo(f.file(name).c_str(), 0644), 0);
    };
  };
  auto replaced = [](std::string name, std::function<void(const TempFolder&)> prepare) {
    return [name, prepare](const TempFolder& f) {
      // Creating a symbolic link fails on an existing name, hence the removal before the wrapped
      // preparation runs.
      fs::remove(f.path() / name);
      prepare(f);
    };
  };
  auto environment = [](const TempFolder& f) {
    std::string env = "env\r\n----\r\n";
    // The labels are plain dots here: a value is known by its line's place and its column. The
    // drive "no" and the folder "none" leave raster names to be found in the current folder.
    for (std::string value : {"no", "none", ".img", ".doc"}) env += std::string(40, '.') + value + "\r\n";
    f.write("idrisi.env", env);
  };
  const std::vector<std::string> toOut = {"dem", "wind", "out.png"};
  // Status 2 marks refused inputs, 4 refused outputs. A case with status 0 names the file that
  // must hold the new picture; a warning about odd class values does not stop the drawing. In the
  // mixed image the values 0, 3 and 255 make the 3 reported cells, and its length is given
  // explicitly because the string contains a zero byte.
  const std::vector<Case> cases = {
      // Outputs that are inputs.
      {"the output is the elevation image", nothing, {"dem", "wind", "dem.img"}, 4, "the output dem.img is the input dem.img"},
      {"the output is the exposure documentation", nothing, {"dem", "wind", "wind.doc"}, 4, "is the input wind.doc"},
      {"the output is a hard link of the exposure image",
       [](const TempFolder& f) { fs::create_hard_link(f.path() / "wind.img", f.path() / "out.png"); }, toOut, 4,
       "the output out.png is the input wind.img"},
      {"the output is a link to the elevation documentation", link("dem.doc", "out.png"), toOut, 4,
       "is the input dem.doc"},
      {"the output is the environment file", environment, {"--env-folder", ".", "dem", "wind", "idrisi.env"}, 4,
       "the output idrisi.env is the input ./idrisi.env"},
      // Outputs that are no regular file the user may write.
      {"the output is a device", nothing, {"dem", "wind", "/dev/full"}, 4, "it is a device, not a regular file"},
      {"the output is a link to a FIFO: the link is replaced, the FIFO never opened",
       [](const TempFolder& f) {
         // Opening a FIFO for writing waits until a reader comes, and there is none. The time
         // limit of this case turns such a wait into a failure instead of a test that hangs.
         ASSERT_EQ(::mkfifo(f.file("pipe").c_str(), 0644), 0);
         fs::create_symlink("pipe", f.path() / "out.png");
       },
       toOut, 0, "", "out.png", {.time = std::chrono::seconds(20)}},
      {"the output is a folder", [](const TempFolder& f) { fs::create_directory(f.path() / "out.png"); }, toOut, 4,
       "it is a folder"},
      {"the output is a FIFO", fifo("out.png"), toOut, 4, "it is a FIFO"},
      {"the output is a file the user may not write",
       [](const TempFolder& f) {
         f.write("out.png", "precious");
         // Read-only for its owner too, which is why this case asks for the other user: as root
         // the write would go through.
         fs::permissions(f.path() / "out.png", fs::perms(0444));
       },
       toOut, 4, "cannot write out.png: Permission denied", "", {}, true},
      {"a full disk: the existing picture stays whole",
       [](const TempFolder& f) { f.write("out.png", "keep this picture"); }, toOut, 4, "cannot write out.png: File too large",
       "", {.fileSizeBytes = 600}},
      // Outputs that are replaced.
      {"an existing picture is replaced whole", [](const TempFolder& f) { f.write("out.png", "old"); }, toOut, 0, "",
       "out.png"},
      {"a link to a picture elsewhere: the link is replaced, the file it names kept",
       [](const TempFolder& f) {
         // The snapshot covers this file as well, so writing through the link instead of replacing
         // it would show up as a change.
         f.write("pictures/real.png", "old");
         fs::create_symlink("pictures/real.png", f.path() / "out.png");
       },
       toOut, 0, "", "out.png"},
      // Inputs that are no regular files, or that claim more than they hold.
      {"the elevation image is a link to an endless device", replaced("dem.img", link("/dev/zero", "dem.img")), toOut, 2,
       "cannot read dem.img: it is not a regular file"},
      {"the exposure documentation is a link to an endless device", replaced("wind.doc", link("/dev/zero", "wind.doc")),
       toOut, 2, "cannot read wind.doc: it is not a regular file"},
      {"the exposure image is a FIFO", fifo("wind.img"), toOut, 2, "cannot read wind.img: it is not a regular file"},
      {"the elevation documentation is a FIFO", fifo("dem.doc"), toOut, 2, "cannot read dem.doc: it is not a regular file"},
      {"the environment file is a FIFO", fifo("idrisi.env"), {"--env-folder", ".", "dem", "wind", "out.png"}, 2,
       "cannot read ./idrisi.env: it is not a regular file"},
      {"documentation claiming 100000 x 100000 cells beside a sparse image",
       [](const TempFolder& f) {
         Documentation doc = planeDoc(100000, 100000, "integer", "dem");
         f.write("dem.doc", documentationText(doc));
         // Enlarging the file leaves a hole, so the 100 MB cost little disk space. The message
         // expected is about the dimensions, so the claim is refused before memory is sought for
         // 10,000,000,000 cells.
         fs::resize_file(f.path() / "dem.img", 100000000);
       },
       toOut, 2, "dem.doc: 100000 columns and 100000 rows; leemap's rasters have at most 3000 of each"},
      {"3001 rows", [](const TempFolder& f) { f.write("wind.doc", documentationText(planeDoc(4, 3001, "byte", Wind200))); },
       toOut, 2, "wind.doc: 4 columns and 3001 rows"},
      {"an exposure image longer than its cells", [](const TempFolder& f) { f.write("wind.img", std::string(100, '\2')); },
       toOut, 0, "", "out.png"},
      // Values that are no class.
      {"an exposure image of other values than 1 and 2",
       [](const TempFolder& f) { f.write("wind.img", std::string("\1\2\0\3\1\2\377\1\2\1\2\1", 12)); }, toOut, 0,
       "warning: wind.img holds 3 cells neither 1 (Protected) nor 2 (Exposed)", "out.png"},
      {"the zero-filled image of a failed run", [](const TempFolder& f) { f.write("wind.img", std::string(12, '\0')); },
       toOut, 0, "wind.img holds 12 cells neither", "out.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeHalves(folder, 4, 3, Wind200);
    c.prepare(folder);
    // Taken after the preparation, so that the files the case itself made or removed do not count
    // as changes by the run.
    auto before = folderSnapshot(folder.path());
    RunResult preview;
    if (c.asOtherUser) {
      preview = runAsOtherUser(folder, c.arguments);
    } else {
      ProgramProcess process(folder.path(), c.limits, previewProgram(), c.arguments);
      preview = process.finish();
    }
    // The program must end by itself. Passing a file size limit raises a signal that kills a
    // process by default, so the full-disk case would fail here if it were left unhandled.
    EXPECT_EQ(preview.signal, 0);
    EXPECT_EQ(preview.exitStatus, c.status) << preview.err;
    EXPECT_NE(preview.err.find(c.errHas), std::string::npos) << preview.err;
    // Searching for an empty text succeeds on whatever was printed, so a case without an expected
    // message needs this stricter check for silence.
    if (c.errHas.empty()) {
      EXPECT_EQ(preview.err, "");
    }
    auto after = folderSnapshot(folder.path());
    if (!c.picture.empty()) {
      EXPECT_TRUE(isPng(after[c.picture])) << c.picture << " holds no picture";
      // Takes over the one permitted change, so the comparison below covers the other files; a
      // leftover temporary file would still differ.
      before[c.picture] = after[c.picture];
    }
    EXPECT_EQ(after, before) << snapshotChanges(before, after);
  }
  // The keyword is needed because stat is also the name of the function called on the next line.
  struct stat device {};
  // The device lies outside the folder and so outside the snapshots. A run as root that renamed
  // its picture onto it would have turned it into a regular file.
  EXPECT_TRUE(::stat("/dev/full", &device) == 0 && S_ISCHR(device.st_mode)) << "the device stands as it was";
}

TEST(PreviewSafety, ABreakOffWhileThePictureIsWrittenLeavesTheOldOne) {
  // A raster of 3000 x 3000 cells of varied relief, whose picture takes a while to compress.
  TempFolder folder;
  // The largest side the rasters may have, which gives the interruptions the longest time to fall
  // into.
  const int side = 3000;
  std::vector<int16_t> dem(static_cast<std::size_t>(side) * side);
  std::vector<uint8_t> classes(dem.size());
  // A fixed seed makes the same raster on each run, and noise compresses slowly and poorly. The
  // unsigned arithmetic wraps at 32 bits by definition.
  uint32_t random = 12345;
  for (std::size_t i = 0; i < dem.size(); ++i) {
    random = random * 1664525u + 1013904223u;
    // Shifting by 20 leaves 12 bits, heights from 0 to 4095, which fit in 16 bits; the top bit of
    // the same number picks class 1 or 2.
    dem[i] = static_cast<int16_t>(random >> 20);
    classes[i] = 1 + (random >> 31);
  }
  writeDem(folder, "dem", planeDoc(side, side, "integer", "dem"), dem);
  writeClasses(folder, "wind", planeDoc(side, side, "byte", Wind200), classes);
  // Not a PNG at all: the content only has to be recognisable as untouched.
  folder.write("out.png", "the picture of an earlier run");
  // The new picture's file appears beside the old one while it is written.
  expectBreakOffsLeaveTheFolder(folder.path(), previewProgram(), {"dem", "wind", "out.png"}, "/new/out.png");
  // One killed meanwhile leaves it there until the next run.
  writeHalves(folder, 4, 3, Wind200, "small");
  expectAKilledRunToBeClearedByTheNext(folder.path(), previewProgram(), {"dem", "wind", "out.png"}, "/new/out.png",
                                       previewProgram(), {"smalldem", "smallwind", "small.png"}, {"small.png"});

  // While another run writes a picture, a run to it writes nothing.
  std::string problem;
  // The test itself holds the lock and keeps it until the end of this scope, so the run below
  // meets it without any race between processes.
  std::optional<OutputLock> held = OutputLock::take(folder.file("small.png"), problem);
  ASSERT_TRUE(held) << problem;
  // Taken while the lock is held, so the lock's own file appears in both snapshots and does not
  // count as a change.
  auto before = folderSnapshot(folder.path());
  RunResult locked = runCommand(previewProgram(), {"smalldem", "smallwind", "small.png"}, folder.path());
  EXPECT_EQ(locked.exitStatus, 4);
  // The whole message is compared, since it has to tell the user which file is in the way.
  EXPECT_EQ(locked.err, "leemap-preview: small.png is being written by another run, which holds .leemap-small.png.lock\n");
  EXPECT_EQ(folderSnapshot(folder.path()), before);
}

#if !defined(__SANITIZE_ADDRESS__)
/// The least address space in which the preview starts at all (its libraries mapped, and GDAL's
/// among them where it is built with GDAL), to 1 MB.
long long startingAddressSpace(const TempFolder& folder) {
  // The upper bound is assumed to be enough and is not tried itself; the lower one, zero, cannot
  // start anything.
  long long fails = 0, starts = 4000000000;
  // Halves the interval, moving starts down after a success and fails up after a failure. The
  // first try is 2,000,000,000 bytes, and 12 halvings bring the interval of 4,000,000,000 below
  // 1,000,000.
  while (starts - fails > 1000000) {
    long long limit = (fails + starts) / 2;
    // Asking for the version loads the program and its libraries but reads no raster, so the
    // result measures the start alone.
    RunResult run = runCommand("/usr/bin/prlimit", {"--as=" + std::to_string(limit), previewProgram(), "--version"},
                               folder.path());
    (run.exitStatus == 0 ? starts : fails) = limit;
  }
  // The upper end is returned because it is the side on which the program started.
  return starts;
}
#endif

TEST(PreviewSafety, RastersThatDoNotFitInMemoryEndCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves more address space than the limit leaves";
#else
  TempFolder folder;
  // Room for 32 MB beyond the start: less than the two rasters of 3000 x 3000 cells and their
  // picture take.
  const long long limit = startingAddressSpace(folder) + 32000000;
  folder.write("dem.doc", documentationText(planeDoc(3000, 3000, "integer", "dem")));
  folder.write("wind.doc", documentationText(planeDoc(3000, 3000, "byte", Wind200)));
  // Created empty and then enlarged to its full length, so that the size check passes and the run
  // gets as far as asking for memory.
  folder.write("dem.img", "");
  folder.write("wind.img", std::string(3000 * 3000, '\1'));
  // Two bytes a cell make 18 MB, and the classes add 9 MB: 27 of the 32 MB are gone before there
  // is a picture.
  std::filesystem::resize_file(folder.path() / "dem.img", 3000 * 3000 * 2);
  auto before = folderSnapshot(folder.path());
  RunResult preview = runCommand("/usr/bin/prlimit", {"--as=" + std::to_string(limit), previewProgram(), "dem", "wind", "out.png"},
                                 folder.path());
  // Ending by a signal would mean that the failed allocation went uncaught and aborted the
  // program.
  EXPECT_EQ(preview.signal, 0);
  EXPECT_EQ(preview.exitStatus, 2) << preview.err;
  EXPECT_EQ(preview.err, "leemap-preview: not enough memory for the rasters and their picture\n");
  auto after = folderSnapshot(folder.path());
  EXPECT_EQ(after, before) << snapshotChanges(before, after);
#endif
}

TEST(PreviewNames, NamesWithTheImageExtensionAndTheVersion) {
  TempFolder folder;
  writeHalves(folder, 4, 3, Wind200);
  RunResult preview = runCommand(previewProgram(), {"dem.img", "wind", "out.png"}, folder.path());
  EXPECT_EQ(preview.exitStatus, 0) << preview.err;
  // An image file name given as a raster name is accepted with its extension taken off, and the
  // note says so; the status stays 0.
  EXPECT_EQ(preview.err, "leemap-preview: note: dem.img read as the raster dem\n");
  EXPECT_TRUE(isPng(folder.read("out.png")));
  RunResult version = runCommand(previewProgram(), {"--version"}, folder.path());
  EXPECT_EQ(version.exitStatus, 0);
  // The version goes to standard output, unlike the notes and errors. The macro has to be a string
  // literal, as it is joined to its neighbours when compiled.
  EXPECT_EQ(version.out, "leemap-preview " LEEMAP_VERSION "\n");
}

TEST(PreviewPicture, TheClassesOfARunOfLeemap) {
  // A ridge along the middle row under a wind from the north: leemap shelters its lee.
  TempFolder folder;
  const int columns = 30, rows = 30;
  std::vector<int16_t> dem(static_cast<std::size_t>(columns * rows), 0);
  // Row 15 of 30 is the ridge, 200 high on ground at 0, which leaves 14 rows south of it for its
  // shelter.
  for (int column = 0; column < columns; ++column) dem[static_cast<std::size_t>(15 * columns + column)] = 200;
  Documentation doc = planeDoc(columns, rows, "integer", "ridge");
  writeDem(folder, "ridge", doc, dem);
  std::string env = "env\r\n----\r\n";
  for (std::string value : {"no", "none", ".img", ".doc"}) env += std::string(40, '.') + value + "\r\n";
  folder.write("idrisi.env", env);
  // leemap asks its questions on standard input: the answers are the folder of the environment
  // file, the elevation raster, the exposure raster to write, the wind direction 0 and the
  // inflection 6.
  RunResult run = runCommand(programPath(), {}, folder.path(), ".\nridge\nwind0\n0\n6\n");
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  std::string classes = folder.read("wind0.img");
  // One byte per cell; the loop below indexes the classes by cell and relies on this.
  ASSERT_EQ(classes.size(), dem.size());

  RunResult preview = runCommand(previewProgram(), {"ridge", "wind0", "out.png"}, folder.path());
  ASSERT_EQ(preview.exitStatus, 0) << preview.err;
  Picture picture = readPng(folder.file("out.png"));
  PreviewLayout layout = previewLayout(columns, rows);
  ASSERT_EQ(picture.width, layout.width);
  ASSERT_EQ(picture.height, layout.height);
  // Indexed by class, so entry 0 stays unused. The assertion in the loop admits only 1 and 2
  // before the value is used as an index.
  int counts[3] = {0, 0, 0};
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      char cellClass = classes[static_cast<std::size_t>(row * columns + column)];
      ASSERT_TRUE(cellClass == 1 || cellClass == 2);
      ++counts[static_cast<int>(cellClass)];
      Rgb pixel = picture.at(cellPixel(layout, column, row));
      EXPECT_TRUE(cellClass == 1 ? protectedColour(pixel) : exposedColour(pixel)) << column << "," << row;
    }
  }
  // Both classes have to occur, or the colour check above could pass on a picture of one colour.
  EXPECT_GT(counts[1], 0);
  EXPECT_GT(counts[2], 0);
  // Row 16 is next to the ridge on its south side, downwind of a north wind, where shelter is most
  // certain.
  EXPECT_EQ(classes[static_cast<std::size_t>(16 * columns + 5)], 1) << "the lee of the ridge";
}

// The light comes as the vector 0.5 west, 0.5 north and sin 45 up, and the shade is its product
// with the unit normal of the ground. In numbers flat ground gives about 0.707, a 45 degree slope
// facing west or north 0.854, and one facing east or south 0.146.
TEST(PreviewHillshade, LightFromTheNorthWestAtFortyFiveDegrees) {
  // Slopes of 45 degrees (30 m a cell of 30 m): facing the light's side they are lit as
  // (0.5 + sin 45) / sqrt 2, facing away as (-0.5 + sin 45) / sqrt 2; flat ground as sin 45.
  const double flat = std::sqrt(0.5), towards = (0.5 + flat) / std::sqrt(2.0), away = (-0.5 + flat) / std::sqrt(2.0);
  struct Case {
    std::string name;
    std::vector<int16_t> cells;  // 3 x 3, north row first
    double shade;                // of the centre cell
  };
  for (const Case& c : std::initializer_list<Case>{
           {"flat", {100, 100, 100, 100, 100, 100, 100, 100, 100}, flat},
           {"rising to the east: facing west", {0, 30, 60, 0, 30, 60, 0, 30, 60}, towards},
           {"rising to the west: facing east", {60, 30, 0, 60, 30, 0, 60, 30, 0}, away},
           {"rising to the south: facing north", {0, 0, 0, 30, 30, 30, 60, 60, 60}, towards},
           {"rising to the north: facing south", {60, 60, 60, 30, 30, 30, 0, 0, 0}, away}}) {
    SCOPED_TRACE(c.name);
    // Index 4 is the centre of the 3 x 3 cells, the one cell with neighbours on all sides.
    EXPECT_NEAR(hillshade(c.cells, 3, 3, GroundCell{30, 30}, std::nullopt)[4], c.shade, 1e-12);
  }
  // Cells twice as wide make the same rise along a row half as steep.
  double wide = hillshade({0, 30, 60, 0, 30, 60, 0, 30, 60}, 3, 3, GroundCell{60, 30}, std::nullopt)[4];
  // The rise of 60 now spans 120 across, a slope of 0.5. The normal is (0.5 west, 1 up) divided by
  // sqrt(1.25), and its product with the light gives the 0.25 and the root here.
  EXPECT_NEAR(wide, (0.25 + flat) / std::sqrt(1.25), 1e-12);
  // Edge cells take their missing neighbours as themselves; the flag value counts as the cell.
  std::vector<double> edge = hillshade({0, 30, 60}, 3, 1, GroundCell{30, 30}, std::nullopt);
  // With a single row, the missing north and south neighbours cancel out and leave the slope along
  // the row: 60 over 60, or 45 degrees facing west.
  EXPECT_NEAR(edge[1], towards, 1e-12);
  // The corner's east neighbour holds the flag value -9 and counts as 5, so the corner is flat;
  // taken as a height it would make a slope.
  EXPECT_NEAR(hillshade({5, -9, 5, 5}, 2, 2, GroundCell{30, 30}, -9)[0], flat, 1e-12);
}

TEST(PreviewHillshade, GroundCellsOfLatitudeAndLongitude) {
  struct Case {
    std::string refSystem, valueUnits;
    double width, height;
  };
  Documentation doc = planeDoc(4, 2, "integer", "dem");
  // In degrees, the 4 columns share 0.004, so a cell is 0.001 wide, and the 2 rows share 2, so a
  // cell is 1 high.
  doc.minX = 10;
  doc.maxX = 10.004;
  doc.minY = 59;
  doc.maxY = 61;  // the middle: 60 degrees, whose cosine is one half
  // The width shrinks with the cosine of the middle latitude: 0.001 * 111195 * 0.5 is about 55.6
  // m. Feet use their own length of a degree, upper and lower case are treated alike, and a plane
  // system keeps its cell size unchanged.
  for (const Case& c : std::initializer_list<Case>{{"lat/long", "m", 0.001 * 111195 * 0.5, 111195},
                                                   {"Lat/Long", "FT", 0.001 * 364812 * 0.5, 364812},
                                                   {"plane", "m", 0.001, 1}}) {
    SCOPED_TRACE(c.refSystem);
    doc.refSystem = c.refSystem;
    doc.valueUnits = c.valueUnits;
    std::optional<GroundCell> cell = groundCell(doc);
    // The result is empty where no positive cell size can be found, so it has to be checked before
    // it is used.
    ASSERT_TRUE(cell);
    // The tolerance is relative, one part in a million, because the expected sizes run from 0.001
    // to 364812.
    EXPECT_NEAR(cell->width, c.width, 1e-6 * c.width);
    EXPECT_NEAR(cell->height, c.height, 1e-6 * c.height);
  }
}

}  // namespace
}  // namespace leemap::tools::testing
