// What the engine asks of the processor it runs on.
#pragma once

// True where the processor has a sixteen-byte vector unit that the engine's vector code may use: every 64-bit
// target (x86-64 has SSE2, arm64 NEON); a 32-bit x86 processor when it reports SSE2.
bool ProcessorHasVectorUnit();
