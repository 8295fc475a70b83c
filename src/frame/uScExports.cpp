#include <RURirivuda/Factories.h>
