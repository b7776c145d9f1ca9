#include "platform/formats/dds_reader.h"
#include "platform/formats/file_bytes.h"
#include "platform/formats/image_decode.h"
#include "platform/formats/mip_chain.h"
#include <gtest/gtest.h>
