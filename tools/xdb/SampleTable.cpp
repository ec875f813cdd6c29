// Definition and records of the sample menu table.
#include "tools/xdb/SampleTable.h"

namespace qdb::xdb {

// Built on the first call as a function-local static and returned by reference, so every call
// hands back the same vector. The first three fields carry key = true, and each value in
// SampleRows fits within its field's size: for example, the dates fill CreateDate's 10 exactly.
const std::vector<SampleField>& SampleFields() {
  static const std::vector<SampleField> fields{
      {"SystemID", 3, true},      {"MenuID", 2, true},        {"SubMenuNo", 2, true},
      {"MenuDesc", 20, false},    {"SubMenuDesc", 50, false}, {"PackageClassName", 30, false},
      {"PackageFile", 50, false}, {"Version", 4, false},      {"CreateDate", 10, false},
      {"CreateUser", 5, false},
  };
  return fields;
}

const std::vector<std::vector<std::string>>& SampleRows() {
  // Twelve rows of ten values each, one per field. They are sorted by the key fields SystemID,
  // MenuID and SubMenuNo, and no two rows share that key triple.
  static const std::vector<std::vector<std::string>> rows{
      {"ACC", "01", "01", "General Ledger", "Chart of accounts", "TfChartOfAccounts", "ledger.pkg", "1.2", "2023-01-09",
       "1001"},
      {"ACC", "01", "02", "General Ledger", "Journal entries", "TfJournalEntry", "ledger.pkg", "1.2", "2023-01-09",
       "1001"},
      {"ACC", "01", "03", "General Ledger", "Trial balance report", "TfTrialBalance", "ledger.pkg", "1.1", "2023-02-14",
       "1002"},
      {"ACC", "02", "01", "Receivables", "Customer invoices", "TfCustomerInvoice", "receivables.pkg", "2.0",
       "2023-03-01", "1002"},
      {"ACC", "02", "02", "Receivables", "Payments received", "TfPaymentReceived", "receivables.pkg", "2.0",
       "2023-03-01", "1002"},
      {"INV", "01", "01", "Stock", "Item master", "TfItemMaster", "stock.pkg", "3.4", "2022-11-21", "1003"},
      {"INV", "01", "02", "Stock", "Warehouse transfers", "TfStockTransfer", "stock.pkg", "3.4", "2022-11-21", "1003"},
      {"INV", "02", "01", "Purchasing", "Purchase orders", "TfPurchaseOrder", "purchasing.pkg", "1.0", "2023-05-17",
       "1004"},
      {"PAY", "01", "01", "Payroll", "Employee records", "TfEmployee", "payroll.pkg", "1.5", "2023-06-30", "1005"},
      {"PAY", "01", "02", "Payroll", "Monthly pay run", "TfPayRun", "payroll.pkg", "1.5", "2023-06-30", "1005"},
      {"SYS", "01", "01", "System", "Users and passwords", "TfUserAdmin", "system.pkg", "1.0", "2022-10-03", "1000"},
      {"SYS", "01", "02", "System", "Menu maintenance", "TfMenuAdmin", "system.pkg", "1.0", "2022-10-03", "1000"},
  };
  // The rows live as long as the program, so callers may keep the reference.
  return rows;
}

}  // namespace qdb::xdb
