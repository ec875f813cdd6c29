// Random user steps through the table adapter on real data files, followed
// by a plain model of the records: after every step each record buffer the
// framework holds must name its own record (its text and record number),
// the active one the record the model says is current; after every post and
// delete the file, read by a second engine object, must equal the model.
//
// QDB_MODEL_SEED=<n> replays one seed, QDB_MODEL_SEEDS=<count> runs seeds
// 1 .. count, QDB_MODEL_STEPS=<n> sets the steps of each run. Each seed runs
// every table (0, 1, 12, 25 and 1,000 records, with key fields and without)
// under data links of one and of ten buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <random>
#include <sstream>

#include "table/RecordText.h"
#include "tests/table/TableTestSupport.h"

using namespace qdb;
using namespace qdb::test;

namespace {

namespace rt = recordtext;

constexpr int kFieldCount = 4;
const char* const kNames[kFieldCount] = {"Code", "Sub", "Name", "Note"};
const int kSizes[kFieldCount] = {4, 2, 12, 6};
using Row = std::array<std::string, kFieldCount>;  // values as stored: no trailing blanks

std::vector<FakeField> Fields(bool keyed) {
  std::vector<FakeField> fields;
  for (int f = 0; f < kFieldCount; ++f) {
    const bool key = keyed && f < 2;
    fields.push_back({kNames[f], kSizes[f], key, key});
  }
  return fields;
}

std::string Stored(std::string value) {
  const std::size_t end = value.find_last_not_of(' ');
  value.resize(end == std::string::npos ? 0 : end + 1);
  return value;
}

std::string TextOf(const Row& row) {
  std::string text;
  for (int f = 0; f < kFieldCount; ++f) {
    std::string value = row[static_cast<std::size_t>(f)];
    rt::PadRight(value, kSizes[f]);
    text += value;
  }
  return text;
}

std::string Show(const Row& row) {
  std::string text = "[";
  for (int f = 0; f < kFieldCount; ++f) text += (f ? "|" : "") + row[static_cast<std::size_t>(f)];
  return text + "]";
}

// The starting records: unique keys in steps that leave room between them
// for new ones; a keyless table gets adjacent twins.
std::vector<Row> StartRows(int count, bool keyed) {
  std::vector<Row> rows;
  for (int i = 0; i < count; ++i) {
    if (!keyed && i % 5 == 2) {
      rows.push_back(rows.back());
      continue;
    }
    const std::string n = std::to_string(i);
    Row row;
    row[0] = std::string("K") + static_cast<char>('A' + i / 50 % 26);
    row[1] = std::string(1, static_cast<char>('0' + i % 50 / 5)) + static_cast<char>('0' + i % 5 * 2);
    row[2] = i % 3 == 0 ? "  Menu " + n : i % 3 == 1 ? "總帳 " + n : "Item " + n;
    row[3] = i % 4 == 0 ? "" : " n" + std::to_string(i % 100);
    rows.push_back(row);
  }
  return rows;
}

class Rng {
 public:
  explicit Rng(std::uint32_t seed) : gen_(seed) {}
  int Below(int n) { return static_cast<int>(gen_() % static_cast<std::uint32_t>(n)); }
  bool Chance(int percent) { return Below(100) < percent; }
  template <class T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Below(static_cast<int>(items.size())))];
  }

 private:
  std::mt19937 gen_;
};

// The plain model: the records in the table's order and the current one.
struct Model {
  bool keyed = true;
  std::vector<Row> rows;
  int current = -1;

  int Count() const { return static_cast<int>(rows.size()); }
  static bool KeyLess(const Row& a, const Row& b) { return std::tie(a[0], a[1]) < std::tie(b[0], b[1]); }
  // Whether another record (not the one at `except`) has row's key.
  bool KeyTaken(const Row& row, int except) const {
    if (!keyed) return false;
    for (int i = 0; i < Count(); ++i)
      if (i != except && rows[static_cast<std::size_t>(i)][0] == row[0] &&
          rows[static_cast<std::size_t>(i)][1] == row[1])
        return true;
    return false;
  }
  // Stores a new record where the table keeps it (key order, else the end)
  // and makes it current.
  void Add(const Row& row) {
    const auto at = keyed ? std::upper_bound(rows.begin(), rows.end(), row, KeyLess) : rows.end();
    current = static_cast<int>(at - rows.begin());
    rows.insert(at, row);
  }
  void Replace(int index, const Row& row) {
    if (!keyed) {
      rows[static_cast<std::size_t>(index)] = row;
      current = index;
      return;
    }
    rows.erase(rows.begin() + index);
    Add(row);
  }
  void Remove() {
    rows.erase(rows.begin() + current);
    current = std::min(current, Count() - 1);
  }
  void MoveTo(int index) { current = rows.empty() ? -1 : std::clamp(index, 0, Count() - 1); }
};

struct Config {
  int records;
  bool keyed;
  int buffers;
  std::string Name() const {
    return std::to_string(records) + (keyed ? " keyed" : " keyless") + " records, " + std::to_string(buffers) +
           (buffers == 1 ? " buffer" : " buffers");
  }
};

// One run: a copy of the starting file, a table over it and the model.
class ModelRun {
 public:
  ModelRun(const Config& config, std::uint32_t seed, const std::string& path)
      : config_(config),
        rng_(seed * 7919u + static_cast<std::uint32_t>(config.records * 4 + config.keyed * 2 + (config.buffers > 1))),
        path_(path),
        t_(path, config.buffers) {
    model_.keyed = config.keyed;
    model_.rows = StartRows(config.records, config.keyed);
    if (config.keyed) std::sort(model_.rows.begin(), model_.rows.end(), Model::KeyLess);
  }

  // Runs the steps; on the first mismatch reports it with every step so far
  // and answers false.
  bool Run(int steps) {
    try {
      t_.table->Open();
      model_.MoveTo(0);
      if (!Check("open", true)) return false;
      for (int i = 0; i < steps; ++i)
        if (!Step()) return false;
    } catch (const std::exception& e) {
      return Fail(std::string("unexpected exception: ") + e.what());
    }
    return true;
  }

 private:
  bool Step() {
    const int roll = rng_.Below(100);
    if (roll < 6)
      return Nav(
          "First", [&] { t_.table->First(); }, 0);
    if (roll < 11)
      return Nav(
          "Last", [&] { t_.table->Last(); }, model_.Count() - 1);
    if (roll < 25)
      return Nav(
          "Next", [&] { t_.table->Next(); }, model_.current + 1);
    if (roll < 36)
      return Nav(
          "Prior", [&] { t_.table->Prior(); }, model_.current - 1);
    if (roll < 45) {
      const int by = rng_.Below(25) - 12;
      return Nav(
          "MoveBy(" + std::to_string(by) + ")", [&] { t_.table->MoveBy(by); }, model_.current + by);
    }
    if (roll < 48) return AskRecNo();
    if (roll < 68) return EditStep();
    if (roll < 83) return InsertStep();
    if (roll < 86) return AddRecordStep();
    return DeleteStep();
  }

  template <class F>
  bool Nav(const std::string& name, F move, int target) {
    log_.push_back(name);
    move();
    model_.MoveTo(target);
    return Check(name, false);
  }

  // What a grid asks when it shows the record number.
  bool AskRecNo() {
    log_.push_back("RecNo");
    const int recNo = t_.table->RecNo();
    const int expected = model_.current < 0 ? -1 : model_.current + 1;
    if (recNo != expected)
      return Fail("RecNo answers " + std::to_string(recNo) + ", the model " + std::to_string(expected));
    return Check("RecNo", false);
  }

  // A value for field f as a user might type it: leading blanks,
  // non-ASCII text, sometimes trailing blanks; key fields never blank.
  std::string Value(int f) {
    static const std::vector<std::string> codes = {"K", "A", "Z", "甲", "乙", "é", "KB", "KC", "ß"};
    static const std::vector<std::string> words = {"Menu", "總帳", "Ledger", "é", "x", "Stock", "報表", ""};
    std::string value;
    if (f == 0) {
      if (rng_.Chance(10)) value = " ";
      value += rng_.Pick(codes);
      if (rng_.Chance(50)) value += static_cast<char>('A' + rng_.Below(4));
    } else if (f == 1) {
      value = std::string(1, static_cast<char>('0' + rng_.Below(10)));
      if (rng_.Chance(80)) value += static_cast<char>('0' + rng_.Below(10));
    } else {
      if (!model_.keyed && rng_.Chance(10)) return "";
      value = std::string(static_cast<std::size_t>(rng_.Chance(40) ? rng_.Below(3) + 1 : 0), ' ');
      value += rng_.Pick(words);
      if (rng_.Chance(50)) value += " " + std::to_string(rng_.Below(100));
      if (rng_.Chance(15)) value += "  ";
    }
    return std::string(rt::Mid(value, 1, kSizes[f]));
  }

  void Type(int f, const std::string& value) { t_.table->FieldByName(kNames[f])->SetAsString(value); }

  bool EditStep() {
    if (model_.current < 0) return true;
    const int index = model_.current;
    Row row = model_.rows[static_cast<std::size_t>(index)];
    std::string name = "Edit";
    t_.table->Edit();
    const bool twin = !model_.keyed && model_.Count() > 1 && rng_.Chance(20);
    if (twin) {
      // Make it equal to a neighbour.
      const int other = index + 1 < model_.Count() ? index + 1 : index - 1;
      const Row& copy = model_.rows[static_cast<std::size_t>(other)];
      for (int f = 0; f < kFieldCount; ++f) {
        Type(f, copy[static_cast<std::size_t>(f)]);
        row[static_cast<std::size_t>(f)] = copy[static_cast<std::size_t>(f)];
      }
      name += " twin of " + std::to_string(other + 1);
    } else {
      const int first = rng_.Below(kFieldCount);
      for (int f = 0; f < kFieldCount; ++f) {
        if (f != first && !rng_.Chance(35)) continue;
        const std::string value = Value(f);
        Type(f, value);
        row[static_cast<std::size_t>(f)] = Stored(value);
        name += " " + std::string(kNames[f]) + "='" + value + "'";
      }
    }
    return Finish(
        name,
        [&] {
          if (model_.KeyTaken(row, index)) return false;
          model_.Replace(index, row);
          return true;
        },
        index);
  }

  bool InsertStep() {
    const bool append = rng_.Chance(45);
    const int before = model_.current;
    std::string name = append ? "Append" : "Insert";
    if (append)
      t_.table->Append();
    else
      t_.table->Insert();
    Row row;
    const bool twin = !model_.keyed && before >= 0 && rng_.Chance(25);
    for (int f = 0; f < kFieldCount; ++f) {
      std::string value;
      if (twin)
        value = model_.rows[static_cast<std::size_t>(before)][static_cast<std::size_t>(f)];
      else if (f < 2 || rng_.Chance(70))
        value = Value(f);
      else
        continue;  // left as the new record has it: empty
      Type(f, value);
      row[static_cast<std::size_t>(f)] = Stored(value);
      name += " " + std::string(kNames[f]) + "='" + value + "'";
    }
    // A cancelled insert returns to the record it stood before; a cancelled
    // append goes to the last record.
    const int back = append ? model_.Count() - 1 : before;
    return Finish(
        name,
        [&] {
          if (model_.KeyTaken(row, -1)) return false;
          model_.Add(row);
          return true;
        },
        back);
  }

  // Ends an edit or insert with Post (mostly) or Cancel. `store` updates the
  // model and answers false when the engine must refuse the record;
  // `back` is the current record after a cancel.
  template <class Store>
  bool Finish(std::string name, Store store, int back) {
    if (rng_.Chance(15)) {
      log_.push_back(name + "; Cancel");
      t_.table->Cancel();
      model_.MoveTo(back);
      return Check("cancel", false);
    }
    log_.push_back(name + "; Post");
    const bool stores = store();
    try {
      t_.table->Post();
    } catch (const EEngineError& e) {
      if (stores) return Fail(std::string("the post was refused: ") + e.what());
      log_.back() += " (refused); Cancel";
      t_.table->Cancel();
      model_.MoveTo(back);
      return Check("refused post", true);
    }
    if (!stores) return Fail("a duplicate key was stored");
    return Check("post", true);
  }

  bool AddRecordStep() {
    const bool append = rng_.Chance(50);
    const int before = model_.current;
    Row row;
    std::vector<Variant> values;
    std::string name = append ? "AppendRecord" : "InsertRecord";
    for (int f = 0; f < kFieldCount; ++f) {
      const std::string value = Value(f);
      values.emplace_back(value);
      row[static_cast<std::size_t>(f)] = Stored(value);
      name += " '" + value + "'";
    }
    log_.push_back(name);
    const bool stores = !model_.KeyTaken(row, -1);
    try {
      if (append)
        t_.table->AppendRecord(values);
      else
        t_.table->InsertRecord(values);
    } catch (const EEngineError& e) {
      if (stores) return Fail(std::string("the record was refused: ") + e.what());
      log_.back() += " (refused)";
      model_.MoveTo(append ? model_.Count() - 1 : before);
      return Check("refused record", true);
    }
    if (!stores) return Fail("a duplicate key was stored");
    model_.Add(row);
    return Check("add record", true);
  }

  bool DeleteStep() {
    if (model_.current < 0) return true;
    log_.push_back("Delete");
    t_.table->Delete();
    model_.Remove();
    return Check("delete", true);
  }

  // Every buffer the framework holds names its own record; the active one
  // is the model's current record; optionally the file equals the model.
  bool Check(const std::string& after, bool compareFile) {
    TestTable& table = *t_.table;
    if (table.State() != dsBrowse) return Fail("after " + after + ": not browsing");
    if (table.RecordCount() != model_.Count())
      return Fail("after " + after + ": " + std::to_string(table.RecordCount()) + " records, the model " +
                  std::to_string(model_.Count()));
    if (model_.current < 0) {
      if (!table.IsEmpty() || table.BufferRecordCount() != 0) return Fail("after " + after + ": records held");
    } else {
      if (table.IsEmpty()) return Fail("after " + after + ": no record held");
      for (int i = 0; i < table.BufferRecordCount(); ++i) {
        const int j = model_.current - table.ActiveRecord() + i;
        const TRecordBuffer b = table.Buffer(i);
        const std::string where = "after " + after + ": buffer " + std::to_string(i) + " (active " +
                                  std::to_string(table.ActiveRecord()) + ")";
        if (j < 0 || j >= model_.Count()) return Fail(where + " lies outside the model's records");
        const Row& row = model_.rows[static_cast<std::size_t>(j)];
        if (rt::UnpackSegments(b) != TextOf(row))
          return Fail(where + " holds '" + rt::UnpackSegments(b) + "', the model record " + std::to_string(j + 1) +
                      " is " + Show(row));
        if (rt::ReadInt(b, rt::kBookmarkOffset) != j + 1)
          return Fail(where + " names record " + std::to_string(rt::ReadInt(b, rt::kBookmarkOffset)) + ", the model " +
                      std::to_string(j + 1));
      }
    }
    if (compareFile) {
      const Rows file = ReadDataFile(path_);
      Rows expected;
      for (const Row& row : model_.rows) expected.emplace_back(row.begin(), row.end());
      if (file != expected) {
        std::string diff;
        for (std::size_t i = 0; i < std::max(file.size(), expected.size()); ++i) {
          const std::string f = i < file.size() ? Show({file[i][0], file[i][1], file[i][2], file[i][3]}) : "-";
          const std::string m = i < expected.size() ? Show(model_.rows[i]) : "-";
          if (f != m) {
            diff = "record " + std::to_string(i + 1) + ": file " + f + ", model " + m;
            break;
          }
        }
        return Fail("after " + after + ": the file (" + std::to_string(file.size()) +
                    " records) differs from the model (" + std::to_string(expected.size()) + "); first difference at " +
                    diff);
      }
    }
    return true;
  }

  bool Fail(const std::string& what) {
    std::ostringstream steps;
    for (std::size_t i = 0; i < log_.size(); ++i) steps << "\n  " << i + 1 << ". " << log_[i];
    ADD_FAILURE() << config_.Name() << ": " << what << "\nsteps:" << steps.str();
    return false;
  }

  Config config_;
  Rng rng_;
  std::string path_;
  LinkedTable t_;
  Model model_;
  std::vector<std::string> log_;
};

int EnvInt(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text && *text ? std::atoi(text) : fallback;
}

class TableModel : public RealFileTest {
 protected:
  // The starting file of a table size, made once and copied for each run.
  std::string StartFile(int records, bool keyed) {
    const std::string name = "start-" + std::to_string(records) + (keyed ? "k" : "n") + ".XDB";
    if (!std::filesystem::exists(folder.File(name))) {
      Rows rows;
      for (const Row& row : StartRows(records, keyed)) rows.emplace_back(row.begin(), row.end());
      CreateFile(name, Fields(keyed), rows);
    }
    return folder.File(name);
  }
};

TEST_F(TableModel, RandomUserSteps) {
  std::vector<std::uint32_t> seeds;
  if (const int one = EnvInt("QDB_MODEL_SEED", -1); one >= 0) {
    seeds.push_back(static_cast<std::uint32_t>(one));
  } else {
    const int count = EnvInt("QDB_MODEL_SEEDS", 2);
    for (int s = 1; s <= count; ++s) seeds.push_back(static_cast<std::uint32_t>(s));
  }
  const int steps = EnvInt("QDB_MODEL_STEPS", 60);
  int run = 0;
  for (const std::uint32_t seed : seeds) {
    std::cout << "[ TableModel ] seed " << seed << ", " << steps << " steps a run (replay with QDB_MODEL_SEED=" << seed
              << ")" << std::endl;
    for (const int records : {0, 1, 12, 25, 1000}) {
      for (const bool keyed : {true, false}) {
        for (const int buffers : {1, 10}) {
          const Config config{records, keyed, buffers};
          SCOPED_TRACE("seed " + std::to_string(seed) + ", " + config.Name());
          const std::string path = folder.File("run" + std::to_string(run++) + ".XDB");
          std::filesystem::copy_file(StartFile(records, keyed), path);
          ModelRun model(config, seed, path);
          if (!model.Run(steps)) return;
        }
      }
    }
  }
}

}  // namespace
