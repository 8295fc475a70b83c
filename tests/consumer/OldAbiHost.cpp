#include <RURirivuda/RURirivuda.h>
