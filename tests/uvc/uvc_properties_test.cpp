#include "uvc_fixture.h"
