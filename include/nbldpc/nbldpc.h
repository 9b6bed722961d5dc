// The nbldpc library: non-binary LDPC codes over GF(q), their encoder and
// decoders for received data. Errors are thrown as nbldpc::error.
#pragma once

#include "nbldpc/channel.h"
#include "nbldpc/decoder.h"
#include "nbldpc/encoder.h"
#include "nbldpc/error.h"
#include "nbldpc/field.h"
#include "nbldpc/graph.h"
#include "nbldpc/simulate.h"
#include "nbldpc/version.h"
