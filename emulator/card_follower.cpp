// Following the card: a private copy of its voices, kept up with the changes the card shows in
// each voice's history, and rendered chunk by chunk with each change taking over at its frame.
#include "card_follower.h"

#include <algorithm>
#include <cstring>

#include "gf1_registers.h"
#include "renderer_samples.h"
#include "voice_engine.h"

namespace emulator {

using mixing::kChunkFrames;

void CardFollower::Keys::Add(const VoiceState& voice) {
    // Full only when the card changed the voice more often than it was rendered: the oldest
    // change goes, and the voice moves on from the one before it until the next.
    if (count == kMaxKeys) Drop(1);
    at[count++] = voice;
}

void CardFollower::Keys::Drop(std::uint32_t used) {
    std::copy(at.begin() + used, at.begin() + count, at.begin());
    count -= used;
}

void CardFollower::TakeIn(std::uint8_t index, const CardState& state) {
    const VoiceState& card = state.voices[index];
    const VoiceHistory& history = state.history[index];
    Keys& keys = keys_[index];
    // The changes made since the last look, as far as the history still holds them.
    const std::uint32_t fresh = std::min(card.changes - changes_[index], kVoiceHistory);
    changes_[index] = card.changes;
    const VoiceState* last = nullptr;
    for (std::uint32_t n = card.changes - fresh + 1; n != card.changes + 1; ++n) {
        const VoiceState& kept = history.after[n % kVoiceHistory];
        if (kept.changes != n || kept.frame > card.frame) continue;  // not the card's doing
        keys.Add(kept);
        last = &kept;
    }
    // The last change, moved on as the card moves the voice, is the card's copy unless something
    // else touched the voice since (entering reset clears it; reading the interrupt source clears
    // its flags; the voice count changed): then the copy takes over from its own frame.
    if (last != nullptr) {
        VoiceState moved = *last;
        if (index < voice_count_) AdvanceVoice(moved, card.frame - moved.frame);
        moved.frame = card.frame;
        if (std::memcmp(&moved, &card, sizeof card) == 0) return;
    }
    keys.Add(card);
}

void CardFollower::Start(const CardState& state, std::int64_t card_now_ns,
                         std::uint64_t since_frame) {
    voice_count_ = EffectiveVoices(state.active_field);
    output_enabled_ = OutputEnabled(state);
    running_ = (state.reset & gf1::reset::kRun) != 0;
    const std::uint64_t now = CardFrameAt(state, card_now_ns);
    std::uint64_t from = now;
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        // The whole history is new; before its first key a voice is silent (that key is the
        // write that started it, or the history does not reach further back).
        const VoiceState& card = state.voices[i];
        changes_[i] = card.changes - std::min(card.changes, kVoiceHistory);
        keys_[i].count = 0;
        TakeIn(i, state);
        seen_[i] = card;
        voices_[i] = VoiceState{};
        voices_[i].control = gf1::control::kStopped;
        voices_[i].volume_control = gf1::control::kStopped;
        if (i >= voice_count_) continue;
        for (std::uint32_t k = 0; k < keys_[i].count; ++k) {
            const std::uint64_t at = keys_[i].at[k].frame;
            if (at >= since_frame) {
                from = std::min(from, at);
                break;
            }
        }
    }
    frame_ = from;
    AdoptUpTo(frame_);
}

std::uint64_t CardFollower::Sync(const CardState& state, std::int64_t card_now_ns) {
    voice_count_ = EffectiveVoices(state.active_field);
    output_enabled_ = OutputEnabled(state);
    running_ = (state.reset & gf1::reset::kRun) != 0;
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        const VoiceState& card = state.voices[i];
        if (std::memcmp(&card, &seen_[i], sizeof card) == 0) continue;
        seen_[i] = card;
        TakeIn(i, state);
    }
    return CardFrameAt(state, card_now_ns);
}

void CardFollower::AdoptUpTo(std::uint64_t frame) {
    for (std::uint8_t i = 0; i < kVoiceCount; ++i) {
        Keys& keys = keys_[i];
        std::uint32_t used = 0;
        while (used < keys.count && keys.at[used].frame <= frame) ++used;
        if (used == 0) continue;
        const VoiceState& latest = keys.at[used - 1];
        voices_[i] = latest;
        if (i < voice_count_ && latest.frame < frame)
            AdvanceVoice(voices_[i], frame - latest.frame);
        keys.Drop(used);
    }
}

void CardFollower::RenderTo(std::uint64_t frame, CardMemory memory,
                            std::vector<std::int16_t>& out) {
    // Changes the card made at frames already rendered take effect from here on.
    AdoptUpTo(frame_);
    std::vector<std::int32_t> mix(2 * kChunkFrames);
    while (frame_ < frame) {
        const auto n =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunkFrames, frame - frame_));
        const std::uint64_t end = frame_ + n;
        std::fill(mix.begin(), mix.end(), 0);
        for (std::uint8_t i = 0; i < voice_count_; ++i) {
            // Each change the card made within the chunk takes over at its frame.
            Keys& keys = keys_[i];
            std::uint32_t done = 0;
            std::uint32_t used = 0;
            for (; used < keys.count && keys.at[used].frame < end; ++used) {
                const std::uint64_t at = keys.at[used].frame;
                if (at > frame_ + done) {
                    const auto before = static_cast<std::uint32_t>(at - frame_ - done);
                    AddVoice(voices_[i], memory, before, mix.data() + 2 * done);
                    done += before;
                }
                voices_[i] = keys.at[used];
                if (at < frame_ + done) AdvanceVoice(voices_[i], frame_ + done - at);
            }
            keys.Drop(used);
            AddVoice(voices_[i], memory, n - done, mix.data() + 2 * done);
        }
        if (!output_enabled_) std::fill(mix.begin(), mix.end(), 0);
        const std::size_t at = out.size();
        out.resize(at + 2 * std::size_t{n});
        FinishMix(mix.data(), n, out.data() + at);
        frame_ = end;
    }
}

void CardFollower::SkipTo(std::uint64_t frame) {
    if (frame <= frame_) return;
    AdoptUpTo(frame_);
    for (std::uint8_t i = 0; i < voice_count_; ++i) AdvanceVoice(voices_[i], frame - frame_);
    frame_ = frame;
    AdoptUpTo(frame_);
}

bool CardFollower::Silent() const {
    if (!running_) return true;
    for (std::uint8_t i = 0; i < voice_count_; ++i) {
        if (VoiceSounds(voices_[i])) return false;
        for (std::uint32_t k = 0; k < keys_[i].count; ++k)
            if (VoiceSounds(keys_[i].at[k])) return false;
    }
    return true;
}

bool CardFollower::Changed() const {
    for (const Keys& keys : keys_)
        if (keys.count != 0) return true;
    return false;
}

bool CardFollower::Plausible() const {
    if (voice_count_ < kFewestVoices || voice_count_ > kVoiceCount) return false;
    for (const Keys& keys : keys_)
        if (keys.count > kMaxKeys) return false;
    return true;
}

}  // namespace emulator
