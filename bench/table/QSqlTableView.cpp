// The peer of the test application in whole-program timings: a window with a
// QTableView over Qt's QSqlTableModel on a data file's records in key order,
// every row fetched (as the test application's client dataset holds them),
// drawn into a PNG file, then the end.
//
//   qsql_table_view FILE.XDB OUT.png
#include <QApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlTableModel>
#include <QTableView>

#include <cstdio>

#include "bench/support/SystemMenuFile.h"

namespace {

class KeyOrderModel : public QSqlTableModel {
 public:
  using QSqlTableModel::QSqlTableModel;

 protected:
  QString orderByClause() const override { return QStringLiteral("ORDER BY f0, f1, f2"); }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: qsql_table_view FILE.XDB OUT.png\n");
    return 2;
  }
  QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
  db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
  if (!db.open()) {
    std::fprintf(stderr, "%s\n", qPrintable(db.lastError().text()));
    return 1;
  }
  QSqlQuery(QString::fromLatin1(qdb::bench::kEnginePageCachePragma), db);
  KeyOrderModel model(nullptr, db);
  model.setTable(QStringLiteral("qdb_records"));
  if (!model.select()) {
    std::fprintf(stderr, "%s\n", qPrintable(model.lastError().text()));
    return 1;
  }
  while (model.canFetchMore()) model.fetchMore();
  QTableView view;
  view.setModel(&model);
  view.resize(640, 400);
  view.show();
  if (!view.grab().save(QString::fromLocal8Bit(argv[2]))) return 1;
  std::printf("%d rows\n", model.rowCount());
  return 0;
}
