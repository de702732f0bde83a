// Facial blend shapes by name, shared by the classmates and the teacher: the exact
// (ordinal, case-sensitive) lookup, and a weight tween that looks the index up again at
// every read and write, so nothing about the face is cached.
#pragma once
#include <string>

#include "engine/components/SkinnedMesh.h"
#include "engine/tween/Tween.h"

namespace hw {

int BlendShapeIndexByName(const SkinnedMesh& faceMeshRenderer, const std::string& bsName);

// One float tween of `owner`'s head weight named bsName, from where it stands to value.
// A name the face lacks gives -1, which the mesh reads as 0 and ignores on write.
template <class T>
void TweenBlendShapeByName(T& owner, const std::string& bsName, float value, float duration) {
    Ref<T> self = &owner;
    tween::To(
        *owner.head,
        [self, bsName] {
            SkinnedMesh* h = self ? self->head.get() : nullptr;
            return h ? h->GetBlendShapeWeight(BlendShapeIndexByName(*h, bsName)) : 0.0f;
        },
        [self, bsName](float w) {
            if (SkinnedMesh* h = self ? self->head.get() : nullptr)
                h->SetBlendShapeWeight(BlendShapeIndexByName(*h, bsName), w);
        },
        value, duration);
}

}  // namespace hw
