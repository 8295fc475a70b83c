// The component base class: an object with an optional owner that destroys it, and a name. Engine
// components (ciphers, hashes, signers) derive from it.
#pragma once

#include <algorithm>
#include <vector>

#include <RURirivuda/Types.h>

namespace ruririvuda {

class TComponent {
public:
    explicit TComponent(TComponent* owner = nullptr) : owner_(owner) {
        if (owner_) owner_->owned_.push_back(this);
    }
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    virtual ~TComponent() {
        // Owned components go first, newest first; then this one leaves its owner.
        while (!owned_.empty()) delete owned_.back();
        if (owner_) {
            auto& list = owner_->owned_;
            list.erase(std::find(list.begin(), list.end(), this));
        }
    }

    TComponent* Owner() const { return owner_; }
    const Text& Name() const { return name_; }
    void SetName(const Text& name) { name_ = name; }

private:
    TComponent* owner_;
    Text name_;
    std::vector<TComponent*> owned_;
};

} // namespace ruririvuda
