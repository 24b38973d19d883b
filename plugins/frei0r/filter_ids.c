/* Prints the library's filters, one line each in kessrond_filter order:
 * "<id> <name>" ("rot_blur_s RotBlur_S"). The frei0r build runs it when it
 * is configured, to make one plug-in per filter the library has. */
#include <stdio.h>

#include <kessrond/kessrond.h>

int main(void) {
  const kessrond_filter_info* info;
  for (int filter = 0; (info = kessrond_filter_info_of((kessrond_filter)filter)) != NULL; ++filter)
    printf("%s %s\n", info->id, info->name);
  return 0;
}
