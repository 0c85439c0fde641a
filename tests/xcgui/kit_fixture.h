// Shared pieces of the UI kit tests: an encrypted zip archive made in
// memory, a sample UI (layouts, templates, resources) and event pumping.
#pragma once
#include <zip.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <map>
#include <string>

// Entries -> zip bytes, every entry encrypted with the password.
inline std::string MakeEncryptedZip(const std::map<std::string, std::string>& entries, const char* password) {
  // Builds the archive in a libzip memory-buffer source. zip_source_keep adds a reference, so the
  // buffer outlives zip_close, which would otherwise free the source, and the written bytes can be
  // read back afterwards.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_source_keep(buffer);
  // ZIP_TRUNCATE starts from an empty archive.
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  // On failure the result is an empty string, which SetUpTestSuite asserts against.
  if (!archive) return {};
  for (const auto& [name, data] : entries) {
    // The buffer source points at each entry's bytes without copying them, and libzip reads them
    // only in zip_close. They stay valid because entries outlives this function's work.
    zip_source_t* s = zip_source_buffer(archive, data.data(), data.size(), 0);
    zip_int64_t index = zip_file_add(archive, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    // AES-256 is tried first. If libzip refuses it, the entry falls back to traditional PKWARE
    // encryption with the same password.
    if (zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, password) != 0)
      zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, password);
  }
  // zip_close is the step that actually writes the archive into the kept buffer.
  if (zip_close(archive) != 0) return {};
  std::string out;
  // Reads the finished archive back out in 64 KiB chunks until zip_source_read returns 0 or an
  // error.
  if (zip_source_open(buffer) == 0) {
    char chunk[65536];
    zip_int64_t n;
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0) out.append(chunk, static_cast<size_t>(n));
    zip_source_close(buffer);
  }
  // Drops the reference added by zip_source_keep.
  zip_source_free(buffer);
  return out;
}

// Encodes a w x h image filled with one colour as PNG bytes in memory, so picture resources need
// no files.
inline std::string PngBytes(int w, int h, QRgb colour) {
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer device(&bytes);
  device.open(QIODevice::WriteOnly);
  image.save(&device, "PNG");
  return bytes.toStdString();
}

// The sample UI: a main window with one element of every kind, a modal
// dialog, tree and list templates, resources and a few broken layouts.
inline std::map<std::string, std::string> SampleUi() {
  // Keys are paths inside the archive and values are file contents. LooseFilesAndArchivesOnDisk
  // writes the same map to disk as loose files.
  std::map<std::string, std::string> ui;
  ui["main.xml"] = R"(<?xml version="1.0" encoding="UTF-8"?>
<window caption="建设工程图集 示例窗口" width="720" height="460">
  <layout direction="horizontal" height="34" padding="4" spacing="4" class="toolbar">
    <button id="46" caption="主页" width="64" class="tab"/>
    <button id="47" caption="批注" width="64" class="tab"/>
    <check id="26" caption="显示目录"/>
    <shapepicture id="9" picture="logo.png" width="32"/>
    <spacer/>
    <slider id="84" width="160" range="100"/>
  </layout>
  <layout direction="horizontal" height="fill">
    <tree id="1" width="220"/>
    <layout id="23" direction="vertical" width="fill" padding="6" spacing="4">
      <edit id="2" caption="单行文字"/>
      <edit id="140" multiline="true" wrap="true" height="fill" caption="多行文字，自动换行。"/>
      <list id="175" height="130"/>
      <element id="41" height="40"/>
    </layout>
  </layout>
  <shapetext id="13" caption="就绪" height="24"/>
</window>)";
  ui["dialog.xml"] = R"(<modalwindow caption="添加图集" width="320" height="160" padding="8">
  <edit id="33"/>
  <button id="36" caption="保存"/>
</modalwindow>)";
  ui["panel.xml"] = R"(<layout direction="horizontal" height="30"><button id="301" caption="追加"/></layout>)";
  ui["tree-group.xml"] = R"(<template height="24"><shapetext bind="cate1" width="fill"/></template>)";
  ui["tree-atlas.xml"] = R"(<template><shapetext bind="bookcode" width="90"/><shapetext bind="bookname"/></template>)";
  ui["searchlist.xml"] = R"(<template>
  <header><shapetext bind="name"/><shapetext bind="name1"/><shapetext bind="name2"/></header>
  <item><shapetext bind="序号"/><shapetext bind="postid"/><shapetext bind="title"/></item>
</template>)";
  // Each of these three layouts is expected to fail to load: an unknown element kind, id 5 used
  // twice, and a button tag that is never closed.
  ui["bad-kind.xml"] = R"(<window><layout><gizmo id="5"/></layout></window>)";
  ui["dup-id.xml"] = R"(<window><button id="5"/><layout><edit id="5"/></layout></window>)";
  ui["broken.xml"] = R"(<window><button id="5"></window>)";
  // Maps picture names to paths inside the archive. notimage.png points at text, so asking for it
  // as an image yields 0.
  ui["resource.res"] = R"(<resource>
  <picture name="logo.png" file="pictures/logo.png"/>
  <picture name="QQ.png" file="pictures/qq.png"/>
  <picture name="notimage.png" file="pictures/notimage.png"/>
  <style file="style.qss"/>
</resource>)";
  // Makes buttons with class "tab" bold; in main.xml those are ids 46 and 47.
  ui["style.qss"] = R"(QPushButton[class="tab"] { font-weight: bold; })";
  ui["pictures/logo.png"] = PngBytes(24, 24, qRgb(0, 120, 215));
  ui["pictures/qq.png"] = PngBytes(40, 40, qRgb(0, 160, 0));
  ui["pictures/notimage.png"] = "this is text, not a picture";
  return ui;
}

// kit_test.cpp repeats this same text as a u"" literal wherever it passes a password.
inline constexpr char kPassword[] = "quillet-test-pw";

// Runs the event loop for about ms milliseconds.
inline void Pump(int ms = 0) {
  // The do-while runs at least one pass, so Pump(0) still handles pending events. Each pass spends
  // at most 10 ms processing events.
  QElapsedTimer timer;
  timer.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  } while (timer.elapsed() < ms);
}
