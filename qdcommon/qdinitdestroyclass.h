#ifndef QD_QDINITDESTROYCLASS_H
#define QD_QDINITDESTROYCLASS_H

#include "qdsingleton.h"

#include <boost/function.hpp>

#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

// Named callbacks collected at program start and fired together.
class QDCallbackRegistry
{
public:
    typedef boost::function<void()> callback_t;

    void registerCallback(const std::string& name, const callback_t& callback)
    {
        mCallbacks.emplace_back(name, callback);
    }

    // Calls every callback in registration order; exceptions propagate.
    void fireCallbacks() const;

private:
    std::vector<std::pair<std::string, callback_t>> mCallbacks;
};

// The static start-up hooks of classes deriving from QDInitClass<T>.
class QDInitClassList : public QDCallbackRegistry, public QDSingleton<QDInitClassList>
{
    QDSINGLETON_EMPTY_CTOR(QDInitClassList);
};

// The static shut-down hooks of classes deriving from QDDestroyClass<T>.
class QDDestroyClassList : public QDCallbackRegistry, public QDSingleton<QDDestroyClassList>
{
    QDSINGLETON_EMPTY_CTOR(QDDestroyClassList);
};

// Deriving T from QDInitClass<T> registers T::initClass() during static
// initialisation, once per class.
template <typename T> class QDInitClass
{
public:
    QDInitClass()
    {
        // Naming sRegister makes the compiler instantiate its initialiser.
        (void)sRegister;
    }

    static bool sRegister;
};

template <typename T> class QDDestroyClass
{
public:
    QDDestroyClass() { (void)sRegister; }

    static bool sRegister;
};

template <typename T>
bool QDInitClass<T>::sRegister = []
{
    QDInitClassList::getInstance()->registerCallback(std::string(typeid(T).name()) + "::initClass",
                                                     &T::initClass);
    return true;
}();

template <typename T>
bool QDDestroyClass<T>::sRegister = []
{
    QDDestroyClassList::getInstance()->registerCallback(std::string(typeid(T).name()) + "::destroyClass",
                                                        &T::destroyClass);
    return true;
}();

#endif
