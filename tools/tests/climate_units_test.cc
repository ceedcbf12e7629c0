// The parts of a run of several winds that a run cannot reach with every value: the winds of
// --wind, the lines of a wind rose, the command line of both, the order in which a pass's chunks
// are read, worked on and written, and the stages of the worker threads.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>

#include "map/chunk_pipeline.h"
#include "map/map_command.h"
#include "map/wind_list.h"
#include "map/wind_rose.h"
#include "map/worker_pool.h"
#include "support/tool_run.h"

namespace leemap::tools::testing {
namespace {

// Checks the readers of winds and roses, the command line built on them, the chunk pipeline and
// the worker pool by calling them directly, without starting a tool. The tables pair a text with
// the values it has to give or with the message that has to refuse it. Directions come back in the
// model's own number type, so the helper here takes out their plain values before whole vectors
// are compared. The pipeline test hands runChunks steps that record their calls and fail on
// demand, and wants the same outcome whatever the number of threads. The pool tests start the same
// pool more than once, so that anything left over from an earlier start shows.
std::vector<double> degrees(const std::vector<RealNum>& directions) {
  std::vector<double> values;
  for (RealNum direction : directions) values.push_back(direction.value);
  return values;
}

// Each value is start + i * step rather than the last value plus step, so rounding does not pile
// up along the range. The end is left out: from 10 to 360 by 7 the last value is 353, as i = 50
// gives 360 itself. The step has to be above 0, or the loop would not end for a start below the
// end.
std::vector<double> everyStep(double start, double end, double step) {
  std::vector<double> values;
  for (int i = 0; start + i * step < end; ++i) values.push_back(start + i * step);
  return values;
}

TEST(WindList, ListsAndRangesOfDirections) {
  struct Case {
    std::string text;
    // In degrees and in the order the text gives them, since the comparison below is of whole
    // vectors. A value dropped as a duplicate is missing here.
    std::vector<double> directions;
    // Counts directions that were repeated, not repetitions: 22.5 is given three times and 90
    // twice in the row of NNE, which makes 2 notes. Rows without duplicates leave it out.
    std::size_t notes = 0;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"200", {200}},
           {"NNE", {22.5}},
           {"0,45,90", {0, 45, 90}},
           {"sw,N,1e2", {225, 0, 100}},
           {"0:360:22.5", everyStep(0, 360, 22.5)},
           // A step that does not divide 360: up to the last direction below the end.
           {"0:360:50", {0, 50, 100, 150, 200, 250, 300, 350}},
           {"10:360:7", everyStep(10, 360, 7)},
           {"N:E:22.5", {0, 22.5, 45, 67.5}},
           {"1e1:3e1:.5e1", {10, 15, 20, 25}},
           {"0:90:30,180,270:360:45", {0, 30, 60, 180, 270, 315}},
           {"359:360:1", {359}},
           {"0:360:400", {0}},
           {"360", {360}},
           // 0.1 x 3 is 0.3 in decimal, where binary steps would give 0.30000000000000004.
           {"0:1:0.1", {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9}},
           {"0:0.3:0.1", {0, 0.1, 0.2}},
           // Given more than once: kept the first time, a note for each direction.
           {"0,90,NNE,22.5,22.50,90", {0, 90, 22.5}, 2},
           // 360 is the wind from 0, and gives way to it wherever it stands.
           {"0,90,180,270,360", {0, 90, 180, 270}, 1},
           {"360,0", {0}, 1},
           {"0:360:90,360", {0, 90, 180, 270}, 1},
           {"0:360:0.1", everyStep(0, 360, 0.1)},
       }) {
    // Adds the row's text to each failure message of this round; without it a failure in the loop
    // would not tell which row it came from.
    SCOPED_TRACE(c.text);
    std::string problem;
    std::optional<WindList> list = windListOfText(c.text, problem);
    // A fatal check, because the lines below dereference the optional. A row that fails here ends
    // the whole test, so the rows after it are not tried.
    ASSERT_TRUE(list) << problem;
    std::vector<double> expected;
    // Each direction is what its decimal text reads as: the nearest number of the model's type.
    for (double direction : c.directions) {
      char text[64];
      // Ten significant digits turn a product such as 3 * 0.1, which is 0.30000000000000004 as a
      // double, back into the text 0.3. That text is then read as a list of one direction, so a
      // range is held to the very numbers its directions would give if typed singly.
      std::snprintf(text, sizeof text, "%.10g", direction);
      std::string ignored;
      expected.push_back(windListOfText(text, ignored)->directions.front().value);
    }
    EXPECT_EQ(degrees(list->directions), expected);
    // Just the number of notes is compared here; the wording of one is checked through the command
    // line in ClimateCommandLine.
    EXPECT_EQ(list->notes.size(), c.notes);
  }
}

TEST(WindList, TheDecimalStepsAreExact) {
  // 0.1 steps: direction i is the number that the text of i tenths reads as, never a sum of
  // binary approximations.
  std::string problem;
  std::optional<WindList> list = windListOfText("0:360:0.1", problem);
  ASSERT_TRUE(list) << problem;
  // Fatal, since the loop below indexes up to 3599. From 0 to 359.9 in tenths makes 3600
  // directions, which is also the most that a list may hold.
  ASSERT_EQ(list->directions.size(), 3600u);
  for (int i : {1, 3, 7, 1234, 3599}) {
    // Whole-number division builds the decimal text, so no floating point takes part in the
    // expected value: 1234 gives "123.4" and 3599 gives "359.9".
    std::string text = std::to_string(i / 10) + "." + std::to_string(i % 10);
    // The directions are compared in the model's own type, not through their plain values as in
    // the test above.
    EXPECT_EQ(list->directions[static_cast<std::size_t>(i)], windListOfText(text, problem)->directions.front()) << text;
  }
}

TEST(WindList, RefusedTexts) {
  struct Case {
    std::string text;
    // A part that the message has to contain. Some rows quote it from "--wind" on, others give
    // only the words that tell the case from its neighbours.
    std::string problem;
  };
  // Two rows reach the limit in different ways. 0:360:0.01 asks for 36000 directions in one range
  // and is refused with that range named. 0:360:0.1 gives exactly 3600, which is allowed, and the
  // 0.05 after it is the one too many, so the message quotes the whole list.
  for (const Case& c : std::initializer_list<Case>{
           {"", "--wind : not a number or a compass name"},
           {"0,,90", "--wind 0,,90: a direction of the list is empty"},
           {"0,90,", "a direction of the list is empty"},
           {"0,400", "--wind 400: out of range, 0 to 360 degrees"},
           {"0,NNEE", "--wind NNEE: not a number or a compass name"},
           {"0:360", "--wind 0:360: a range is START:END:STEP"},
           {"0:90:10:5", "a range is START:END:STEP"},
           {"0:400:10", "--wind 0:400:10: its end 400: out of range, 0 to 360 degrees"},
           {"x:90:10", "--wind x:90:10: its start x: not a number"},
           {"90:0:10", "--wind 90:0:10: its end 0 is not beyond its start 90"},
           {"90:90:10", "its end 90 is not beyond its start 90"},
           {"0:360:0", "--wind 0:360:0: its step 0 is not a number above 0"},
           {"0:360:-10", "its step -10 is not a number above 0"},
           {"0:360:N", "its step N is not a number above 0"},
           {"0:360:", "its step  is not a number above 0"},
           {"0:360:0.01", "--wind 0:360:0.01: it gives more than 3600 directions"},
           {"0:360:0.1,0.05", "--wind 0:360:0.1,0.05: more than 3600 directions"},
       }) {
    SCOPED_TRACE(c.text);
    std::string problem;
    EXPECT_FALSE(windListOfText(c.text, problem));
    // If the reader accepted the text and left the problem empty, both checks report it; being
    // non-fatal, they let the remaining rows run.
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

// ---------------------------------------------------------------------------------------------

TEST(WindRose, LinesOfDirectionsAndWeights) {
  struct Case {
    std::string name;
    std::string text;
    // One entry for each line of the rose, in the order of the lines and with duplicates kept,
    // unlike the directions of a wind list. Weights run parallel to it.
    std::vector<double> directions;
    std::vector<double> weights;
    std::vector<double> swept;  // the directions with a weight, each once
    std::size_t notes = 0;
  };
  // In a rose, 360 and 0 are also one wind, but the first line decides how it is swept: with 360
  // ahead of 0 it stays 360, where a wind list would give way to 0. The byte order mark stands in
  // a string literal of its own because the d of "direction" is a hexadecimal digit and would
  // otherwise be taken into the escape before it.
  for (const Case& c : std::initializer_list<Case>{
           {"plain", "0,1\n90,2\n180,3\n", {0, 90, 180}, {1, 2, 3}, {0, 90, 180}},
           {"a header", "direction,weight\n0,12.5\n", {0}, {12.5}, {0}},
           {"a header of any words", "Wind from (degrees),share %\n0,1\n", {0}, {1}, {0}},
           {"compass names, blanks, quotes and CR LF",
            "\"dir\",\"freq\"\r\n N , 4 \r\n\"SSW\",\"2.5\"\r\n\tw\t,1e1\r\n", {0, 202.5, 270}, {4, 2.5, 10},
            {0, 202.5, 270}},
           {"a byte order mark and blank lines", "\xEF\xBB\xBF" "direction,weight\n\n0,1\n   \n90,1", {0, 90}, {1, 1}, {0, 90}},
           {"a weight of 0 is kept but not swept", "0,0\n90,5\n", {0, 90}, {0, 5}, {90}},
           {"a direction on two lines is swept once", "0,1\n90,2\n0,3\n", {0, 90, 0}, {1, 2, 3}, {0, 90}, 1},
           {"360 is the wind from 0", "360,1\n0,2\n", {360, 0}, {1, 2}, {360}, 1},
           {"a repeated direction of weight 0 first", "0,0\n0,4\n", {0, 0}, {0, 4}, {0}, 1},
           {"a sign and -0", "+45,+2\n90,-0\n", {45, 90}, {2, 0}, {45}},
           {"comment lines, the header after them", "# station A\ndirection,weight\n  # calm left out\n0,1\n#\n90,2\n",
            {0, 90}, {1, 2}, {0, 90}},
           {"semicolons", "direction;weight\n0;1.5\nSW;2\n", {0, 225}, {1.5, 2}, {0, 225}},
           {"tabs", "0\t1\n 90 \t 2 \n", {0, 90}, {1, 2}, {0, 90}},
           {"commas beside tabs around a field", "\tN\t,4\n90,1\n", {0, 90}, {4, 1}, {0, 90}},
           {"more fields: the first direction and the number after it, in every line",
            "station;wind from;share %;remark\nOlinda;SSW;12.5;x\nRecife;N;3;y\n", {202.5, 0}, {12.5, 3}, {202.5, 0}, 1},
           {"more fields, the first two a direction and a weight", "0,1,2\n90,3,4\n", {0, 90}, {1, 3}, {0, 90}, 1},
           {"a separator and a quote inside quotes", "name,dir,freq\n\"a, \"\"b\"\"\",45,1\n", {45}, {1}, {45}, 1},
       }) {
    SCOPED_TRACE(c.name);
    std::string problem;
    std::optional<WindRose> rose = windRoseOfText(c.text, "rose.csv", problem);
    // Fatal for the same reason as in the list test: the rose is dereferenced from here on.
    ASSERT_TRUE(rose) << problem;
    std::vector<double> directions, weights;
    for (const RoseLine& line : rose->lines) {
      directions.push_back(line.direction.value);
      weights.push_back(line.weight);
      // Needed beside the comparison of the weights, because -0.0 equals 0.0 and a kept sign would
      // pass there. The row with the weight -0 is the one that puts this to the test.
      EXPECT_FALSE(std::signbit(line.weight));
    }
    EXPECT_EQ(directions, c.directions);
    EXPECT_EQ(weights, c.weights);
    // roseDirections leaves out directions whose weights are all 0 and joins repeated ones. For 0
    // with weight 0 and then 0 with weight 4 it still gives 0, since one of the lines has a
    // weight.
    EXPECT_EQ(degrees(roseDirections(*rose)), c.swept);
    EXPECT_EQ(rose->notes.size(), c.notes);
  }
}

TEST(WindRose, TheTotalIsAddedInTheLinesOrder) {
  // 1e16 + 1 + 1 is 1e16 in doubles when added in this order, 1e16 + 2 when the ones go first.
  std::string problem;
  std::optional<WindRose> rose = windRoseOfText("0,1e16\n90,1\n180,1\n", "r", problem);
  ASSERT_TRUE(rose) << problem;
  // Doubles near 1e16 lie 2 apart, so 1e16 + 1 falls halfway and rounds back to 1e16, twice over.
  // Sorting the weights or adding them with a correction would give 1e16 + 2 and fail here.
  EXPECT_EQ(rose->totalWeight, 1e16);
  rose = windRoseOfText("90,1\n180,1\n0,1e16\n", "r", problem);
  ASSERT_TRUE(rose) << problem;
  // Now the ones make 2 first, and 1e16 + 2 is a double of its own, so the exact comparison holds.
  // The two halves together pin the order of the addition.
  EXPECT_EQ(rose->totalWeight, 1e16 + 2);
}

TEST(WindRose, AMalformedRoseNamesTheLineAndWhatIsWrong) {
  // 3600 directions with their weights behind a header (360 the wind from 0), and one more.
  std::string moreDirectionsThanMost = "direction,weight\n";
  for (int tenth = 0; tenth <= 3600; ++tenth) moreDirectionsThanMost += std::to_string(tenth / 10.0) + ",1\n";
  moreDirectionsThanMost += "0.05,0\n";
  struct Case {
    std::string name;
    std::string text;
    // How the message has to begin; it may go on after that.
    std::string problem;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"one field", "0,1\n90\n",
            "rose.csv: line 2: \"90\" is not a direction and a weight, separated by a comma, a semicolon or a tab"},
           {"a decimal comma", "0,1\n22,5,3\n",
            "rose.csv: line 2: \"22,5,3\" has 3 fields where line 1 has 2, separated by commas (decimals take a point)"},
           {"a decimal comma among semicolons", "0;1\n90;2,5\n",
            "rose.csv: line 2: the weight 2,5 is not a number (decimals take a point)"},
           {"fewer fields than the header", "station;dir;freq\nA;0;1\n90;2\n",
            "rose.csv: line 3: \"90;2\" has 2 fields where line 1 has 3, separated by semicolons"},
           {"more fields, a direction without a number after it", "A,0,x\n", "rose.csv: line 1: the weight x is not a number"},
           {"a direction that is no number", "0,1\nNorthEast,2\n",
            "rose.csv: line 2: the direction NorthEast: not a number or a compass name"},
           {"a direction out of range", "0,1\n400,2\n",
            "rose.csv: line 2: the direction 400: out of range, 0 to 360 degrees"},
           {"a negative direction", "-10,2\n", "rose.csv: line 1: the direction -10: out of range, 0 to 360 degrees"},
           {"a weight that is no number", "0,1\n90,lots\n", "rose.csv: line 2: the weight lots is not a number"},
           {"a weight with a unit", "0,12%\n", "rose.csv: line 1: the weight 12% is not a number"},
           {"an infinite weight", "0,1\n90,inf\n", "rose.csv: line 2: the weight inf is not a number"},
           {"a weight that is not a number", "0,nan\n", "rose.csv: line 1: the weight nan is not a number"},
           {"a weight beyond the doubles", "0,1e999\n", "rose.csv: line 1: the weight 1e999 is not a number"},
           {"a negative weight", "0,1\n90,2\n180,-0.5\n", "rose.csv: line 3: the weight -0.5 is below 0"},
           {"weights that add up beyond the doubles", "0,1e308\n90,1e308\n",
            "rose.csv: line 2: the weights add up beyond the largest number"},
           {"a header below the first line", "0,1\ndirection,weight\n",
            "rose.csv: line 2: the direction direction: not a number or a compass name"},
           {"a first line with one bad field", "0,weight\n90,1\n", "rose.csv: line 1: the weight weight is not a number"},
           {"every weight 0", "direction,weight\n0,0\n90,0\n",
            "rose.csv: every weight is 0, so there is no wind to take a share of"},
           {"no lines", "", "rose.csv: no line of a direction and a weight"},
           {"a header alone", "direction,weight\n", "rose.csv: no line of a direction and a weight"},
           {"blank lines only", "\n  \r\n\n", "rose.csv: no line of a direction and a weight"},
           {"comment lines only", "# 0,1\n", "rose.csv: no line of a direction and a weight"},
           {"one direction beyond the most, of weight 0", moreDirectionsThanMost,
            "rose.csv: line 3603: a rose has at most 3600 directions, and this line gives one more"},
       }) {
    SCOPED_TRACE(c.name);
    std::string problem;
    EXPECT_FALSE(windRoseOfText(c.text, "rose.csv", problem));
    // Comparing the beginning rather than searching makes sure that the file name and line number
    // come first.
    EXPECT_EQ(problem.substr(0, c.problem.size()), c.problem) << problem;
    // The text of a bad line may be quoted in the message, but the message itself has to stay on
    // one line.
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
  }
}

TEST(WindRose, OnlyARegularFileOfModestSizeIsRead) {
  TempFolder folder;
  folder.write("rose.csv", "0,1\n");
  // One byte above the limit, so the size alone is what refuses it. As it holds nothing but line
  // ends, reading it would give the different message about having no line of a direction and a
  // weight.
  folder.write("large.csv", std::string(MostRoseBytes + 1, '\n'));
  std::filesystem::create_directory(folder.path() / "folder.csv");
  // Opening a FIFO for reading waits until something opens it for writing, and nothing here does.
  // The reader therefore has to find out the kind of file without such a wait, or this test would
  // hang.
  ASSERT_EQ(::mkfifo(folder.file("fifo.csv").c_str(), 0600), 0);
  struct Case {
    std::string file;
    std::string problem;  // empty: read
  };
  for (const Case& c : std::initializer_list<Case>{
           {"rose.csv", ""},
           {"missing.csv", "cannot read the rose " + folder.file("missing.csv") + ": No such file or directory"},
           {"folder.csv", "cannot read the rose " + folder.file("folder.csv") + ": it is not a regular file"},
           {"fifo.csv", "cannot read the rose " + folder.file("fifo.csv") + ": it is not a regular file"},
           {"large.csv", "it is larger than a rose can be (1048576 bytes)"},
       }) {
    SCOPED_TRACE(c.file);
    std::string problem;
    std::optional<WindRose> rose = readWindRose(folder.file(c.file), problem);
    // Ties the two outcomes together: a rose is returned exactly in the row that expects no
    // problem.
    EXPECT_EQ(rose.has_value(), c.problem.empty()) << problem;
    if (!c.problem.empty()) {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

// ---------------------------------------------------------------------------------------------

TEST(ClimateCommandLine, WindsRoseAndThreads) {
  // A range and a compass name are mixed in one value, and the order of the text has to survive
  // into the request.
  MapCommand command = parseMapCommand({"--wind", "0:360:90,NNE", "--angle", "6", "--threads", "3", "a", "b"});
  ASSERT_EQ(command.line.action, CommandLine::Run) << command.line.problem;
  // The parentheses around the vector keep the preprocessor from taking the commas in its braces
  // as further macro arguments.
  EXPECT_EQ(degrees(command.request.winds), (std::vector<double>{0, 90, 180, 270, 22.5}));
  EXPECT_EQ(command.request.threads, 3);
  EXPECT_FALSE(command.request.rose);

  command = parseMapCommand({"--rose=climate.csv", "--angle", "6", "a", "b"});
  ASSERT_EQ(command.line.action, CommandLine::Run) << command.line.problem;
  // The test makes no climate.csv, so a result of Run shows that parsing only keeps the name and
  // leaves reading the file for later.
  EXPECT_EQ(command.request.rose, std::optional<std::string>("climate.csv"));
  EXPECT_TRUE(command.request.winds.empty());
  // 0 stands for an option that was not given. It cannot be confused with a value from the user,
  // as "--threads 0" is refused below.
  EXPECT_EQ(command.request.threads, 0);

  command = parseMapCommand({"--wind", "0,90,0", "--angle", "6", "a", "b"});
  EXPECT_EQ(command.request.windNotes,
            (std::vector<std::string>{"--wind gives 0 degrees more than once: it has one band"}));

  // Exclusion is tried in both orders, because whichever option comes second has to notice the
  // first. The empty "--rose=" and a "--rose" at the end of the line reach the same message by
  // different ways. 99999999999 is a whole number but does not fit a 32-bit int, so it has to be
  // refused, not cut down.
  for (const auto& [arguments, problem] : std::initializer_list<std::pair<std::vector<std::string_view>, std::string>>{
           {{"--wind", "0", "--rose", "r.csv", "--angle", "6", "a", "b"}, "--wind and --rose exclude each other"},
           {{"--rose", "r.csv", "--wind", "0", "--angle", "6", "a", "b"}, "--wind and --rose exclude each other"},
           {{"--rose", "r.csv", "a", "b"}, "--angle is missing"},
           {{"--rose=", "--angle", "6", "a", "b"}, "--rose needs a file"},
           {{"--angle", "6", "a", "b", "--rose"}, "--rose needs a file"},
           {{"--rose", "a.csv", "--rose", "b.csv", "--angle", "6", "a", "b"}, "--rose is given twice"},
           {{"--wind", "0:360:0", "--angle", "6", "a", "b"}, "--wind 0:360:0: its step 0 is not a number above 0"},
           {{"--wind", "0", "--angle", "6", "--threads", "0", "a", "b"}, "--threads 0: not a whole number from 1"},
           {{"--wind", "0", "--angle", "6", "--threads", "-2", "a", "b"}, "--threads -2: not a whole number from 1"},
           {{"--wind", "0", "--angle", "6", "--threads", "2.5", "a", "b"}, "--threads 2.5: not a whole number from 1"},
           {{"--wind", "0", "--angle", "6", "--threads", "99999999999", "a", "b"}, "--threads 99999999999: not a whole"},
           {{"--wind", "0", "--angle", "6", "--threads=", "a", "b"}, "--threads : not a whole number from 1"},
       }) {
    command = parseMapCommand(arguments);
    EXPECT_EQ(command.line.action, CommandLine::Usage);
    // Compares the beginning only, so a row may stop short, as the one with 99999999999 does.
    EXPECT_EQ(command.line.problem.substr(0, problem.size()), problem) << command.line.problem;
  }
}

// ---------------------------------------------------------------------------------------------

/// Chunk steps that record what they did and fail where a case says: the step's name and the
/// chunk's index ("read 3", "work 2", "write 1").
class RecordedSteps final : public ChunkSteps {
 public:
  // The names have to be spelled as outcome() builds them, such as "work 2"; a name that matches
  // no step makes nothing fail.
  explicit RecordedSteps(std::vector<std::string> failing) : failing_(std::move(failing)) {}

  // Notes which chunk the buffer now holds, for work and write to check against. The lock is
  // needed because a read may run on the reader's thread while tasks of another chunk run in the
  // pool.
  StepOutcome read(int buffer, const ChunkRows& chunk) override {
    std::lock_guard lock(mutex_);
    held_[static_cast<std::size_t>(buffer)] = index(chunk);
    return outcome("read", chunk);
  }
  // Gives one stage of two tasks. The tasks run after this method has returned, so they take the
  // buffer and a copy of the chunk by value; a captured reference could outlive what it refers to.
  std::vector<WorkerPool::Stage> work(int buffer, const ChunkRows& chunk) override {
    return {{2, [this, buffer, chunk](int) {
               std::lock_guard lock(mutex_);
               // Catches a read that has refilled the buffer before the work on its chunk was
               // done.
               if (held_[static_cast<std::size_t>(buffer)] != index(chunk)) ADD_FAILURE() << "work on another buffer";
               // The first failure is kept. Without the condition, a later task that succeeds
               // would overwrite it and the failed work would go unreported.
               if (worked_.status == Written) worked_ = outcome("work", chunk);
             }}};
  }
  // Takes no lock, so it counts on being called when no task of the stage is still running. A
  // failure stays set for the rest of the pass.
  StepOutcome worked() override { return worked_; }
  StepOutcome write(int buffer, const ChunkRows& chunk) override {
    std::lock_guard lock(mutex_);
    if (held_[static_cast<std::size_t>(buffer)] != index(chunk)) ADD_FAILURE() << "a write of another buffer";
    // Recorded before the outcome is known, so a write that fails is in the list too. That is why
    // the row of "write 4" still expects all five chunks.
    written.push_back(index(chunk));
    return outcome("write", chunk);
  }

  std::vector<int> written;

 private:
  // Works only for chunks of two rows counted from 1: the first rows 1, 3, 5, 7 and 9 give the
  // indices 0 to 4. It has to change together with the ChunkPlan of the test.
  static int index(const ChunkRows& chunk) { return (chunk.firstK - 1) / 2; }
  // Uses the step's name as the problem text, so the test can read from the result which step was
  // reported. An outcome made without arguments counts as success.
  StepOutcome outcome(const std::string& step, const ChunkRows& chunk) {
    std::string name = step + " " + std::to_string(index(chunk));
    bool fails = std::find(failing_.begin(), failing_.end(), name) != failing_.end();
    return fails ? StepOutcome{TargetNotWritten, name} : StepOutcome{};
  }

  std::vector<std::string> failing_;
  // Guards held_, written and the writing of worked_, which steps on different threads may touch
  // at the same time.
  std::mutex mutex_;
  // -1 marks a buffer that nothing has been read into. 0 would not do, as it is the index of a
  // real chunk.
  std::array<int, ChunkBuffers> held_{-1, -1, -1};
  StepOutcome worked_;
};

TEST(ChunkPipeline, TheFailureSaidIsTheFirstThatOneThreadDoingTheStepsInTurnMeets) {
  // Five chunks of two rows: chunk i is worked on while i + 1 is read and i - 1 written.
  struct Case {
    std::vector<std::string> failing;
    std::string said;  // empty: written
    std::vector<int> written;
  };
  // The rows with several failures put them all in the same round, where chunk 1 is written, 2
  // worked on and 3 read. On several threads any of them may happen first, yet the write has to be
  // reported before the work and the work before the read. In each of these rows chunk 1 has still
  // been handed to write.
  for (const Case& c : std::initializer_list<Case>{
           {{}, "", {0, 1, 2, 3, 4}},
           {{"read 0"}, "read 0", {}},
           {{"read 3"}, "read 3", {0, 1}},
           {{"work 2", "read 3"}, "work 2", {0, 1}},
           {{"write 1", "work 2", "read 3"}, "write 1", {0, 1}},
           {{"work 4"}, "work 4", {0, 1, 2, 3}},
           {{"write 4"}, "write 4", {0, 1, 2, 3, 4}},
       }) {
    // Every row runs with both pairs of pool sizes and has to end alike, so the message a user
    // sees does not depend on the number of threads.
    for (auto [threads, readers] : {std::pair{0, 0}, {3, 1}}) {
      SCOPED_TRACE(::testing::PrintToString(c.failing) + " on " + std::to_string(threads) + " threads");
      WorkerPool pool(threads), reader(readers);
      RecordedSteps steps(c.failing);
      std::atomic<bool> stopped = false;
      int rows = 0;
      StepOutcome outcome = runChunks(steps, ChunkPlan{10, 2}, pool, reader, stopped, [&](int done) { rows += done; });
      EXPECT_EQ(outcome.problem, c.said);
      EXPECT_EQ(outcome.status == Written, c.said.empty());
      // A pass that fails raises the flag it shares with other passes, which is how they learn to
      // stop; a pass that succeeds has to leave it down.
      EXPECT_EQ(stopped, !c.said.empty());
      EXPECT_EQ(steps.written, c.written);
      if (c.said.empty()) {
        // Five reports of two rows each add up to 10. After a failure the number of rows reported
        // is left open.
        EXPECT_EQ(rows, 10);
      }
    }
  }
  // A pass stopped by another does nothing more and says nothing.
  WorkerPool pool(0), reader(0);
  RecordedSteps steps({});
  // Raised before the start, as if another pass had failed. The status is still Written, meaning
  // that this pass has no failure of its own to report, although it wrote nothing.
  std::atomic<bool> stopped = true;
  EXPECT_EQ(runChunks(steps, ChunkPlan{10, 2}, pool, reader, stopped, [](int) {}).status, Written);
  EXPECT_TRUE(steps.written.empty());
}

TEST(WorkerPool, EachStageStartsWhenTheOneBeforeIsDone) {
  for (int threads : {0, 1, 3, 8}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    // The rounds reuse one pool, which tests the restart after each wait and gives a wrong order
    // between stages many chances to appear.
    for (int round = 0; round < 50; ++round) {
      // The values begin at 0 in each round, so a task of the last stage that starts too early
      // adds up too little. They are atomic so that even such an overlap would be a wrong sum and
      // not a data race.
      std::vector<std::atomic<int>> first(13);
      std::vector<int> seen(7, -1);
      // The empty stage in the middle must neither run a task nor hold up the stage after it. The
      // tasks refer to locals of this round, so the round may not end before wait() has returned.
      pool.start({{13, [&](int task) { first[static_cast<std::size_t>(task)] = task + round; }},
                  {0, [](int) { ADD_FAILURE() << "a stage of no tasks ran"; }},
                  {7, [&](int task) {
                     int sum = 0;
                     for (const std::atomic<int>& value : first) sum += value;
                     // Each task writes an element of its own, so seen needs no lock.
                     seen[static_cast<std::size_t>(task)] = sum;
                   }}});
      pool.wait();
      // The tasks 0 to 12 add up to 78 and each adds the round once more: round 2 gives 78 + 26 =
      // 104.
      int expected = 13 * 12 / 2 + 13 * round;
      EXPECT_EQ(seen, std::vector<int>(7, expected));
    }
  }
}

TEST(WorkerPool, AFailingTaskFailsTheWaitAndThePoolGoesOn) {
  for (int threads : {0, 4}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    // The exception has to wait for wait(): start() stands outside the expectation, so one thrown
    // from there would fail the test, also for a pool of 0 threads.
    pool.start({{5, [](int task) {
      if (task == 3) throw std::runtime_error("task 3");
    }}});
    EXPECT_THROW(pool.wait(), std::runtime_error);
    // Counts the tasks of a second start on the same pool. All four have to run and the second
    // wait() must not throw the old exception again.
    std::atomic<int> ran = 0;
    pool.start({{4, [&](int) { ++ran; }}});
    pool.wait();
    EXPECT_EQ(ran, 4);
  }
}

}  // namespace
}  // namespace leemap::tools::testing
