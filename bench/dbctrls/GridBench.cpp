// The data grid on datasets of different sizes: painting the rows in view,
// paging down (move by a page, then paint), and jumping to a record by the
// scroll bar's record number (then paint). Only the rows in view are read,
// so the times should not grow with the record count. Sizes come from the
// arguments; the smallest (10) is there for the smoke run only. Runs
// offscreen.
#include <benchmark/benchmark.h>

#include <QtGlobal>
#include <string>

#include "db/ClientDataSet.h"
#include "db/DataSource.h"
#include "ui/Application.h"
#include "dbctrls/DBGrid.h"
#include "ui/Forms.h"
#include "ui/Render.h"

namespace {

using namespace qdb;

// A form with a 637 x 289 grid (the test application's) over a client
// dataset of `rows` records shaped like the sample table's.
struct GridOn {
  explicit GridOn(int rows) {
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 700, 400);
    data = new TClientDataSet(form);
    TDataPacket packet;
    const char* names[] = {"SystemID", "MenuID", "SubMenuNo", "MenuDesc", "SubMenuDesc"};
    const int sizes[] = {6, 2, 2, 20, 50};
    for (int f = 0; f < 5; ++f) packet.Fields.push_back({names[f], ftString, sizes[f], f < 3});
    TPackedRowBuilder row;
    for (int r = 0; r < rows; ++r) {
      row.Add(std::to_string(r));
      row.Add("01");
      row.Add("02");
      row.Add("Menu " + std::to_string(r % 97));
      row.Add("Description of record " + std::to_string(r));
      packet.Rows.push_back(row.Finish());
    }
    data->LoadPacket(std::move(packet));
    source = new TDataSource(form);
    source->SetDataSet(data);
    grid = new TDBGrid(form);
    grid->SetParent(form);
    grid->SetBounds(20, 16, 637, 289);
    grid->SetDataSource(source);
  }
  ~GridOn() { form->Free(); }

  TForm* form;
  TClientDataSet* data;
  TDataSource* source;
  TDBGrid* grid;
};

void BM_Paint(benchmark::State& state) {
  GridOn g(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(RenderControl(*g.grid));
}

void BM_PageDownAndPaint(benchmark::State& state) {
  GridOn g(static_cast<int>(state.range(0)));
  const int page = g.grid->VisibleRowCount();
  for (auto _ : state) {
    if (g.data->MoveBy(page) == 0) g.data->First();
    benchmark::DoNotOptimize(RenderControl(*g.grid));
  }
}

void BM_JumpAndPaint(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  GridOn g(rows);
  int target = 1;
  for (auto _ : state) {
    target = (target * 7919) % rows + 1;
    g.data->SetRecNo(target);
    benchmark::DoNotOptimize(RenderControl(*g.grid));
  }
}

BENCHMARK(BM_Paint)->Arg(10)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageDownAndPaint)->Arg(10)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JumpAndPaint)->Arg(10)->Arg(100)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  auto* application = new TApplication(qtArgc, argv);
  application->Initialize();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  application->Free();
  return 0;
}
