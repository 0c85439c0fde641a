/*
 * Reads the configuration workbook through the one shared ADO connection and the one shared
 * recordset. OpenConfigWorkbookAdo checks that the file exists, connects, and opens Sheet1.
 * ReadConfigRowsByPosition and LookUpAtlasFileHvac each close the recordset if it is open and
 * reopen it on their own sheet, so whatever the recordset showed before is lost. adoOk holds the
 * outcome of the latest step.
 */
#include "hvac/config_workbook.h"

#include "catalog/catalog_tree.h"
#include "catalog/workbook_import.h"
#include "core/log.h"
#include "core/ui_helpers.h"
#include "hvac/ado_connection.h"
#include "hvac/ado_recordset.h"
#include "hvac/catalog_hvac.h"
#include "hvac/hvac_state.h"
#include "platform/win32/message_box.h"

namespace {

// Criteria values go into Find as given; a value that is not a plain number
// is quoted (with inner quotes doubled) so it can neither break the criteria
// nor match another column.
GbkText CriteriaValue(const GbkText& id) {
  // Examples: "123" stays 123, "" becomes '' because an empty id is no number, and a'b becomes
  // 'a''b'.
  bool number = !id.empty();
  for (char c : id)
    if (c < '0' || c > '9') number = false;
  if (number) return id;
  GbkText quoted = "'";
  for (char c : id) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  return quoted + "'";
}

}  // namespace

void OpenConfigWorkbookAdo() {
  SetWorkbookPath();
  // When the file is missing, adoOk stays false and no connection is attempted.
  g_hvac->adoOk = FileExists(g_state->workbookPath);
  if (!g_hvac->adoOk) {
    MessageBoxA(0, "配置文件不存在！请检查Excel文件。", nullptr, MB_OK | MB_TASKMODAL);
    return;
  }
  AdoConnection& connection = *g_hvac->adoConnection;
  g_hvac->adoOk = connection.OpenExcel(g_state->workbookPath);
  if (g_hvac->adoOk) {
    WriteLog("连接Excel配置文件成功！Excel文件版本：" + connection.Version());
    // The binding sheet is opened only when the connection succeeded.
    OpenBindingSheetAdo();
  } else {
    WriteLog("连接Excel配置文件失败：" + connection.LastAdoError());
  }
}

void OpenBindingSheetAdo() {
  g_hvac->adoOk = g_hvac->adoRecordset->Open("[Sheet1$]", *g_hvac->adoConnection, false);
  if (g_hvac->adoOk) WriteLog("打开Excel系统表成功！");
  else WriteLog("打开Excel系统表失败！" + g_hvac->adoConnection->LastAdoError());
}

bool ReadConfigRowsByPosition() {
  AdoRecordset& records = *g_hvac->adoRecordset;
  if (records.IsOpen()) records.Close();
  g_hvac->adoOk = records.Open("[版本信息$]", *g_hvac->adoConnection, false);
  if (g_hvac->adoOk) {
    int n = records.RecordCount();
    for (int i = 0; i < n; ++i) {
      // Values are appended to whatever configRows already holds, one per data row, in sheet
      // order.
      g_hvac->configRows.push_back(records.ReadFieldText("属性值"));
      records.MoveNext();
    }
  } else {
    WriteLog("打开Excel自定义表失败！" + g_hvac->adoConnection->LastAdoError());
  }
  return g_hvac->adoOk;
}

void LoadCatalogAndTopCategories() {
  LoadCatalogDatabaseHvac();
  LoadTopCategoryList();
}

GbkText LookUpAtlasFileHvac(const GbkText& atlasId) {
  AdoRecordset& records = *g_hvac->adoRecordset;
  if (records.IsOpen()) records.Close();
  g_hvac->adoOk = records.Open("[Sheet1$]", *g_hvac->adoConnection, false);
  // If Sheet1 cannot be opened the result is "", the same as when no row matches.
  if (!g_hvac->adoOk) return "";
  GbkText result;
  g_hvac->adoOk = records.Find("id=" + CriteriaValue(atlasId));
  if (g_hvac->adoOk) {
    GbkText folder = records.ReadFieldText("图集所在文件夹");
    GbkText file = records.ReadFieldText("文件名");
    if (!folder.empty() && !file.empty()) result = folder + "\\" + file;
  }
  // Rewinds whether or not Find matched, leaving Sheet1 open at its first row.
  records.MoveFirst();
  return result;
}
