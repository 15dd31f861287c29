// ofBaseHasTexture: the interface of objects that hand out a texture.
#pragma once

#include "ofTexture.h"

class ofBaseHasTexture {
public:
    virtual ~ofBaseHasTexture() = default;
    virtual ofTexture& getTexture() = 0;
    virtual const ofTexture& getTexture() const = 0;
    virtual void setUseTexture(bool useTexture) = 0;
    virtual bool isUsingTexture() const = 0;
};
