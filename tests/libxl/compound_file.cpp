/*
 * Builds an OLE compound file in memory with libgsf, holding one named stream, and returns the
 * file's bytes; the child stream is closed before the outfile, and the outfile's close writes the
 * structure into the memory output that is read afterwards.
 */
#include "compound_file.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

std::string CompoundFile(const std::string& stream, const char* streamName) {
  gsf_init();
  GsfOutput* mem = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(mem);
  GsfOutput* child = gsf_outfile_new_child(ole, streamName, FALSE);
  std::string padded = stream;
  if (padded.size() < 4096) padded.resize(4096, '\0');
  gsf_output_write(child, padded.size(), reinterpret_cast<const guint8*>(padded.data()));
  gsf_output_close(child);
  g_object_unref(child);
  gsf_output_close(GSF_OUTPUT(ole));
  g_object_unref(ole);
  std::string out(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
                  static_cast<size_t>(gsf_output_size(mem)));
  if (!gsf_output_is_closed(mem)) gsf_output_close(mem);
  g_object_unref(mem);
  return out;
}
