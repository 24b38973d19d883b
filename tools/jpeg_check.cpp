#include "tools/jpeg_check.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace kessrond_tool {
namespace {

struct Check {
  jpeg_error_mgr manager;  // first, so that the library's pointer is ours
  std::jmp_buf stop;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void Stop(j_common_ptr info) {
  auto* check = reinterpret_cast<Check*>(info->err);
  info->err->format_message(info, check->message);
  std::longjmp(check->stop, 1);
}

// Level -1 is a warning; higher levels are trace messages.
void OnMessage(j_common_ptr info, int level) {
  const int code = info->err->msg_code;
  if (level < 0 && code != JWRN_JFIF_MAJOR && code != JWRN_ADOBE_XFORM) Stop(info);
}

// The decoding itself, apart from the jump target; true when it reached
// the end marker.
bool Decode(jpeg_decompress_struct& info, const void* data, std::size_t size,
            std::vector<JSAMPLE>& row) {
  jpeg_mem_src(&info, static_cast<const unsigned char*>(data), static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  info.scale_num = 1;
  info.scale_denom = 8;
  info.dct_method = JDCT_IFAST;
  info.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&info);
  row.resize(static_cast<std::size_t>(info.output_width) * info.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (info.output_scanline < info.output_height) jpeg_read_scanlines(&info, rows, 1);
  jpeg_finish_decompress(&info);
  return true;
}

}  // namespace

bool JpegReadsCleanly(const void* data, std::size_t size, std::string& problem) {
  jpeg_decompress_struct info;
  Check check;
  info.err = jpeg_std_error(&check.manager);
  check.manager.error_exit = Stop;
  check.manager.emit_message = OnMessage;
  // Only plain data lives across the jump: the row buffer is freed after.
  std::vector<JSAMPLE> row;
  jpeg_create_decompress(&info);
  volatile bool clean = false;
  if (setjmp(check.stop) == 0) clean = Decode(info, data, size, row);
  if (!clean) problem = check.message;
  jpeg_destroy_decompress(&info);
  return clean;
}

}  // namespace kessrond_tool
