// The client dataset beside copying the same values once: fetching every
// row of an in-memory source through the provider, walking the rows with
// Next (with and without reading every value), and the heap the client
// holds against the raw bytes of the values. Sizes come from the arguments;
// the smallest (1000) is there for the smoke run only.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/ClientDataSet.h"
#include "db/Provider.h"

namespace {

using namespace qdb;

// Value lengths shaped like the test application's SystemMenu rows (field
// sizes 3, 2, 2, 20, 50, 30, 50, 4, 10, 5).
constexpr int kFieldCount = 10;
constexpr int kLengths[kFieldCount] = {3, 2, 2, 14, 32, 18, 26, 4, 10, 5};

std::string Value(int row, int field) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string v(static_cast<std::size_t>(kLengths[field]), ' ');
  unsigned seed = static_cast<unsigned>(row) * 2654435761u + static_cast<unsigned>(field) * 40503u;
  for (char& c : v) {
    seed = seed * 1103515245u + 12345u;
    c = kAlphabet[(seed >> 16) % (sizeof kAlphabet - 1)];
  }
  return v;
}

// A source dataset in memory, its provider and a client, plus the same
// values as plain strings.
struct Chain {
  explicit Chain(int rows) {
    TDataPacket packet;
    for (int f = 0; f < kFieldCount; ++f) {
      std::string name(1, 'F');
      name += std::to_string(f);
      packet.Fields.push_back({name, ftString, 50, false});
    }
    for (int r = 0; r < rows; ++r) {
      std::vector<std::string> values;
      for (int f = 0; f < kFieldCount; ++f) {
        values.push_back(Value(r, f));
        rawBytes += values.back().size();
      }
      packet.Rows.push_back(TPackedRow::FromValues(values));
      raw.push_back(std::move(values));
    }
    owner = new TComponent(nullptr);
    source = new TClientDataSet(owner);
    source->LoadPacket(std::move(packet));
    provider = new TDataSetProvider(owner);
    provider->SetName("Provider1");
    provider->SetDataSet(source);
    client = new TClientDataSet(owner);
    client->SetProviderName("Provider1");
    client->Open();
  }
  ~Chain() { owner->Free(); }

  TComponent* owner = nullptr;
  TClientDataSet* source = nullptr;
  TDataSetProvider* provider = nullptr;
  TClientDataSet* client = nullptr;
  std::vector<std::vector<std::string>> raw;
  std::size_t rawBytes = 0;
};

Chain& ChainOf(int rows) {
  static std::map<int, std::unique_ptr<Chain>> chains;
  auto& chain = chains[rows];
  if (!chain) chain = std::make_unique<Chain>(rows);
  return *chain;
}

void BM_CopyValuesOnce(benchmark::State& state) {
  const auto& raw = ChainOf(static_cast<int>(state.range(0))).raw;
  for (auto _ : state) {
    std::vector<std::vector<std::string>> copy;
    copy.reserve(raw.size());
    for (const auto& row : raw) copy.emplace_back(row);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FetchIntoClient(benchmark::State& state) {
  Chain& chain = ChainOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    chain.client->Close();
    chain.client->Open();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));

  // Heap the open client holds, against the raw bytes of its values.
  chain.client->Close();
  const std::size_t before = mallinfo2().uordblks;
  chain.client->Open();
  const std::size_t after = mallinfo2().uordblks;
  // mallinfo2 sees the C library's heap only; a sanitizer's allocator
  // leaves it unchanged, and then there is nothing to report.
  if (after <= before) return;
  state.counters["held_bytes"] = static_cast<double>(after - before);
  state.counters["raw_bytes"] = static_cast<double>(chain.rawBytes);
  state.counters["held_per_raw"] = static_cast<double>(after - before) / static_cast<double>(chain.rawBytes);
}

void BM_WalkNext(benchmark::State& state) {
  TClientDataSet& client = *ChainOf(static_cast<int>(state.range(0))).client;
  for (auto _ : state) {
    int n = 0;
    for (client.First(); !client.Eof(); client.Next()) ++n;
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_WalkNextReadingValues(benchmark::State& state) {
  TClientDataSet& client = *ChainOf(static_cast<int>(state.range(0))).client;
  std::vector<TField*> fields(client.Fields().begin(), client.Fields().end());
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (client.First(); !client.Eof(); client.Next())
      for (TField* f : fields) bytes += f->AsString().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_CopyValuesOnce)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FetchIntoClient)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkNext)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkNextReadingValues)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
