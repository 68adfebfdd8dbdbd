// The emulated card (placeholder until the model lands).
#pragma once
